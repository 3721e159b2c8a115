// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_connect(int, char**) { return kStatusExecError; }
int handle_disconnect(int, char**) { return kStatusExecError; }
int handle_status(int, char**) { return kStatusExecError; }
int handle_statistics(int, char**) { return kStatusExecError; }

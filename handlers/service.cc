// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_startup(int, char**) { return kStatusExecError; }
int handle_shutdown(int, char**) { return kStatusExecError; }

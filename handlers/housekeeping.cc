// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_clear_completed(int, char**) { return kStatusExecError; }
int handle_add_ed2k(int, char**) { return kStatusExecError; }
int handle_shared_delete(int, char**) { return kStatusExecError; }

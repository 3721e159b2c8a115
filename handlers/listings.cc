// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_show_dl(int, char**) { return kStatusExecError; }
int handle_show_ul(int, char**) { return kStatusExecError; }
int handle_show_shared(int, char**) { return kStatusExecError; }

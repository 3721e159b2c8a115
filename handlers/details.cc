// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_info_ul(int, char**) { return kStatusExecError; }
int handle_info_dl(int, char**) { return kStatusExecError; }
int handle_info_shared(int, char**) { return kStatusExecError; }
int handle_filename_get(int, char**) { return kStatusExecError; }
int handle_filename_set(int, char**) { return kStatusExecError; }

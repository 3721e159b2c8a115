// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_search_reset(int, char**) { return kStatusExecError; }
int handle_search_avail(int, char**) { return kStatusExecError; }
int handle_search_maxsize(int, char**) { return kStatusExecError; }
int handle_search_minsize(int, char**) { return kStatusExecError; }
int handle_search_ext(int, char**) { return kStatusExecError; }
int handle_search_filetype(int, char**) { return kStatusExecError; }
int handle_search(int, char**) { return kStatusExecError; }
int handle_search_result(int, char**) { return kStatusExecError; }

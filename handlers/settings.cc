// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_get(int, char**) { return kStatusExecError; }
int handle_set_bwlimits(int, char**) { return kStatusExecError; }
int handle_set_maxconn(int, char**) { return kStatusExecError; }
int handle_set_port(int, char**) { return kStatusExecError; }
int handle_set_dir(int, char**) { return kStatusExecError; }
int handle_set_nickname(int, char**) { return kStatusExecError; }

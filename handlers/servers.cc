// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_show_server(int, char**) { return kStatusExecError; }
int handle_server_add(int, char**) { return kStatusExecError; }
int handle_server_remove(int, char**) { return kStatusExecError; }
int handle_server_modify(int, char**) { return kStatusExecError; }
int handle_server_urladd(int, char**) { return kStatusExecError; }

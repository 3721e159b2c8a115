// Placeholder: handlers not written yet.
#include "executor/dispatch.h"
#include "handlers/handlers.h"

int handle_download(int, char**) { return kStatusExecError; }
int handle_download_cancel(int, char**) { return kStatusExecError; }
int handle_download_pause(int, char**) { return kStatusExecError; }
int handle_download_resume(int, char**) { return kStatusExecError; }
int handle_dl_priority(int, char**) { return kStatusExecError; }
int handle_shared_priority(int, char**) { return kStatusExecError; }

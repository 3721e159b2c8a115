// Service start and stop: the package is enabled and disabled through the appliance
// shell; stopping first asks the daemon to shut down.
#include <unistd.h>

#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

int handle_startup(int, char**) {
  if (run_package_command("enable") != kStatusOk) return kStatusExecError;
  add_status_ok_record();
  return kStatusOk;
}

// The shutdown request goes out first; about a second later the package is disabled while
// the client may still run; the client is waited for last (a client killed at its deadline
// fails the request).
int handle_shutdown(int, char**) {
  ClientRun run;
  if (client_start("shutdown", &run) != kStatusOk) return kStatusExecError;
  sleep(1);
  int status = run_package_command("disable");
  if (status == kStatusOk) add_status_ok_record();
  if (client_finish(&run) != kStatusOk) return kStatusExecError;
  return status;
}

// The commands this source serves.
const Command kServiceCommands[] = {
    {"amule_startup", handle_startup},
    {"amule_shutdown", handle_shutdown},
};
HANDLER_FAMILY(kServiceFamily, kServiceCommands);

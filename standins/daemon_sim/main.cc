// The stand-in daemon client: "-c <client command>" serves one command of the
// simulated daemon; "--service start|stop|status" switches the simulated service.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base.h"
#include "standins/daemon_sim/sim.h"

int main(int argc, char** argv) {
  std::string out, err;
  int rc = sim::kExitWrongCall;
  if (argc == 3 && strcmp(argv[1], "-c") == 0) {
    rc = sim::run_client(argv[2], &out);
  } else if (argc == 3 && strcmp(argv[1], "--service") == 0) {
    rc = sim::run_service_action(argv[2], &out);
    if (rc == 2) err = "unknown service action (use start, stop or status)\n";
  } else {
    out = "Error: give -c and one client command, or --service start, stop or status.\n";
  }
  base::write_all(1, out);
  base::write_all(2, err);
  return rc;
}

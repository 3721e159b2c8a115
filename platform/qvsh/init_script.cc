// Stand-in for the package's init script: "start" switches the simulated download
// service on, "stop" switches it off, "status" tells whether it runs (exit 3 if not).
#include <cstdio>
#include <string>

#include "platform/daemon_sim/sim.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s start|stop|status\n", argv[0]);
    return 2;
  }
  std::string out;
  int rc = sim::run_service_action(argv[1], &out);
  if (rc == 2) fprintf(stderr, "usage: %s start|stop|status\n", argv[0]);
  if (rc == 1) fprintf(stderr, "%s: the service state cannot be changed\n", argv[0]);
  fputs(out.c_str(), stdout);
  return rc;
}

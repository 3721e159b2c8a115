// Stand-in for the package's init script: "start" switches the download service on, "stop"
// switches it off, "status" tells whether it runs (exit 3 if not). The service is the
// simulated daemon, or, while the real-daemon mode file exists, a real amuled.
#include <cstdio>
#include <string>

#include "appliance_paths.h"
#include "standins/daemon_sim/sim.h"
#include "standins/init_script/real_daemon.h"

namespace {

int real_daemon(const std::string& dir, const char* self, const std::string& action) {
  std::string message;
  int rc = realdaemon::service_action(dir, action, &message);
  if (rc == 2) {
    fprintf(stderr, "usage: %s start|stop|status\n", self);
  } else if (rc == 1) {
    fprintf(stderr, "%s: %s\n", self, message.c_str());
  } else {
    printf("%s\n", message.c_str());
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s start|stop|status\n", argv[0]);
    return 2;
  }
  std::string dir;
  std::string problem;
  if (realdaemon::mode_folder(paths::kRealDaemonMode, &dir, &problem) != 0) {
    fprintf(stderr, "%s: %s\n", argv[0], problem.c_str());
    return 1;
  }
  if (!dir.empty()) return real_daemon(dir, argv[0], argv[1]);
  std::string out;
  int rc = sim::run_service_action(argv[1], &out);
  if (rc == 2) fprintf(stderr, "usage: %s start|stop|status\n", argv[0]);
  if (rc == 1) fprintf(stderr, "%s: the service state cannot be changed\n", argv[0]);
  fputs(out.c_str(), stdout);
  return rc;
}

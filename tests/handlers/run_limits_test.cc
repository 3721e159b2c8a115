// Limits of a client run: a client (or appliance shell) that hangs is killed at its
// deadline and its request fails without a record, whatever it printed before; descriptors
// open in taskrun's caller never reach the client.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/handlers/e2e_support.h"
#include "tests/support/process.h"

namespace handlers_e2e {
namespace {

using testing_support::read_file;
using testing_support::write_file;

const std::string kPidFile = APPLIANCE_ROOT "/hanging.pid";

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// A program that notes its process id, prints output, then hangs (or ends, when hang is
// false).
std::string script(const std::string& output, bool hang) {
  return "#!/bin/sh\necho $$ > " + kPidFile + "\nprintf '" + output + "'\n" +
         (hang ? "exec sleep 30\n" : "");
}

bool running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

class RunLimits : public HandlerRun {
 protected:
  void SetUp() override {
    HandlerRun::SetUp();
    std::string qvsh = paths::kQvsh;
    testing_support::make_dirs(qvsh.substr(0, qvsh.rfind('/')));
    saved_shell_ = rename(paths::kQvsh, (qvsh + ".saved").c_str()) == 0;
  }
  void TearDown() override {
    unlink(paths::kQvsh);
    if (saved_shell_) rename((std::string(paths::kQvsh) + ".saved").c_str(), paths::kQvsh);
    unlink(kPidFile.c_str());
    stub_client::install();
  }
  // Runs the test build of taskrun whose client run limit is one second.
  std::string run_short_limit(const std::string& request) {
    testing_support::RunOptions options;
    options.argv = {SHORT_LIMIT_TASKRUN, request};
    options.env = {"PATH=/usr/bin:/bin"};
    options.timeout_seconds = 20;
    testing_support::RunResult result = testing_support::run_program(options);
    EXPECT_EQ(result.exit_code, 0);
    std::string out = result.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool saved_shell_ = false;
};

TEST_F(RunLimits, HangingProgramIsKilledAndItsRequestFails) {
  struct Case {
    std::string request;
    std::string client;  // the client's script
    std::string shell;   // the appliance shell's script
    std::string want;    // records, as serialized
    int status;
  };
  const std::string quick_shell = script("", false);
  const Case cases[] = {
      {"amule_status", script("eD2k: connected\\n", true), quick_shell, "", 2},
      {"amule_show_dl", script("a.avi\\thash\\t50\\n", true), quick_shell, "", 2},
      {"amule_set_nickname x", script("Nickname set successful\\n", true), quick_shell, "", 2},
      {"amule_download h", script("Download File: x\\n", true), quick_shell, "", 2},
      {"amule_search_reset", script("", true), quick_shell, "", 2},
      {"amule_shutdown", script("", true), quick_shell, "", 2},
      {"amule_startup", script("", false), script("", true), "", 2},
      // In time: the answer stands.
      {"amule_status", script("eD2k: connected\\n", false), quick_shell,
       R"({ "_eD2k": " connected" })", 0},
      {"amule_startup", script("", false), quick_shell, R"({ "_status": "OK" })", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request + (c.status == 0 ? " (in time)" : " (hanging)"));
    write_file(paths::kClient, c.client, 0755);
    write_file(paths::kQvsh, c.shell, 0755);
    unlink(kPidFile.c_str());
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(run_short_limit(c.request), document(c.want, c.status));
    if (c.status == 0) continue;
    EXPECT_GE(seconds_since(start), 1.0);
    EXPECT_LT(seconds_since(start), 10.0);
    pid_t pid = static_cast<pid_t>(std::stol("0" + read_file(kPidFile)));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(running(pid)) << "process " << pid << " was left running";
  }
}

// Descriptors 7 and 8, open in taskrun's caller without close-on-exec, are not open in the
// client: it reports each descriptor from 3 to 9 that it finds open.
TEST_F(RunLimits, InheritedDescriptorsDoNotReachTheClient) {
  write_file(paths::kClient,
             "#!/bin/sh\nfor fd in 3 4 5 6 7 8 9; do\n"
             "  if [ -e /proc/$$/fd/$fd ]; then echo \"open $fd: yes\"; fi\ndone\n",
             0755);
  int file = open("/dev/null", O_RDONLY);  // close-on-exec is off
  int pipe_fds[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(pipe(pipe_fds), 0);
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, file, 7);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 8);
  char program[] = TASKRUN_BINARY;
  char request[] = "amule_status";
  char* argv[] = {program, request, nullptr};
  char* envp[] = {nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(output[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  int status;
  waitpid(pid, &status, 0);
  close(output[0]);
  close(pipe_fds[0]);
  close(file);
  EXPECT_EQ(out, document("{ }", 0) + "\n");
}

}  // namespace
}  // namespace handlers_e2e

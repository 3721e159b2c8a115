// Service start and stop: the appliance shell's exact words, the order of shutdown, and
// programs that cannot be started.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/handlers/e2e_support.h"
#include "tests/support/process.h"

namespace handlers_e2e {
namespace {

const std::string kShellLog = APPLIANCE_ROOT "/qvsh.log";

// The words the appliance shell gets for enabling or disabling the package.
std::string shell_call(const char* action) {
  return std::string("[-p][100][-e][package ") + paths::kInitScript + " " + action + "]\n";
}

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// Puts a logging shell at the appliance shell's path for the test; a shell already there
// (an installed stand-in) is set aside and put back afterwards.
class Service : public HandlerRun {
 protected:
  void SetUp() override {
    HandlerRun::SetUp();
    std::string qvsh = paths::kQvsh;
    testing_support::make_dirs(qvsh.substr(0, qvsh.rfind('/')));
    saved_ = rename(paths::kQvsh, (qvsh + ".saved").c_str()) == 0;
    write_shell();
  }
  void TearDown() override {
    unlink(paths::kQvsh);
    unlink(kShellLog.c_str());
    if (saved_) rename((std::string(paths::kQvsh) + ".saved").c_str(), paths::kQvsh);
  }
  // A shell that logs its words and fails: the handlers do not look at its status.
  void write_shell() {
    testing_support::write_file(
        paths::kQvsh, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> " +
                          kShellLog + "\necho >> " + kShellLog + "\necho noise; exit 3\n",
        0755);
    unlink(kShellLog.c_str());
  }
  bool saved_ = false;
};

// The init script may start the daemon, which outlives the request: the shell gets the cores
// of the system's first process even from an executor that the gateway kept to one core.
TEST_F(Service, TheShellGetsTheSystemsCoresFromAnExecutorKeptToOne) {
  const std::string cores_log = APPLIANCE_ROOT "/qvsh-cores.log";
  testing_support::write_file(paths::kQvsh, "#!/bin/sh\nnproc > " + cores_log + "\n", 0755);
  cpu_set_t first;
  ASSERT_EQ(sched_getaffinity(1, sizeof first, &first), 0);
  std::string document;
  ASSERT_TRUE(testing_support::on_one_core([&] { document = run_taskrun({"amule_startup"}); }));
  EXPECT_EQ(testing_support::read_file(cores_log), std::to_string(CPU_COUNT(&first)) + "\n") << document;
  unlink(cores_log.c_str());
}

TEST_F(Service, StartupEnablesThePackage) {
  EXPECT_EQ(run_taskrun({"amule_startup extra words"}), document(R"({ "_status": "OK" })", 0));
  EXPECT_EQ(testing_support::read_file(kShellLog), shell_call("enable"));
  EXPECT_TRUE(client_commands().empty());
}

TEST_F(Service, ShutdownStopsTheDaemonThenDisablesThePackage) {
  stub_client::set_output("Shutting down\n");
  stub_client::set_sleep_ms(1500);  // still running when the package is disabled
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(run_taskrun({"amule_shutdown x"}), document(R"({ "_status": "OK" })", 0));
  EXPECT_GE(seconds_since(start), 1.5);  // the client was waited for
  EXPECT_EQ(client_commands(), std::vector<std::string>{"shutdown"});
  EXPECT_EQ(testing_support::read_file(kShellLog), shell_call("disable"));
}

TEST_F(Service, ProgramsThatCannotStart) {
  unlink(paths::kQvsh);
  EXPECT_EQ(run_taskrun({"amule_startup"}), document("", 2));
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(run_taskrun({"amule_shutdown"}), document("", 2));
  EXPECT_GE(seconds_since(start), 1.0);
  EXPECT_EQ(client_commands(), std::vector<std::string>{"shutdown"});

  write_shell();  // shell back, client gone: nothing is disabled
  unlink(paths::kClient);
  EXPECT_EQ(run_taskrun({"amule_shutdown"}), document("", 2));
  EXPECT_FALSE(testing_support::file_exists(kShellLog));
  ASSERT_TRUE(stub_client::install());  // the next test binary finds the client in place
}

}  // namespace
}  // namespace handlers_e2e

// amulecmd-ec's resident helper against a real amuled (in a private network namespace of this
// test process, as in real_daemon_test.cc): the same output as a direct run, listings that
// follow every change, the failure lines when the daemon stops or stalls, and a socket that
// serves only its own user and is bypassed when its helper is gone or stuck.
//
// Built twice: with EC_CLIENT the client itself, and with EC_CLIENT its quick front, which
// hands what the helper does not serve to the client at the engine path (ENGINE, put there).
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "ecclient/resident.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/real_daemon.h"

using testing_support::RunResult;

namespace {

bool g_isolated = false;
std::string g_dir;   // the daemon's folder
std::string g_conf;  // its client configuration

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  return testing_support::run_command(argv, env);
}

RunResult client(const std::string& command, const std::string& conf = g_conf) {
  return run({EC_CLIENT, "--config", conf, "-c", command});
}

std::string g_socket;  // the helper's socket for g_conf

std::string socket_path() {
  if (!g_socket.empty()) return g_socket;
  ec::Config config;
  std::string message, lock;
  if (ec::read_config(g_conf.c_str(), &config, &message) == 0) ec::resident_paths(config, true, &g_socket, &lock);
  return g_socket;
}

std::string folder() { return paths::kResidentDirPrefix + std::to_string(geteuid()); }

// The helper's process id (its peer credentials), or 0 when none answers at the socket.
pid_t helper_pid() { return testing_support::socket_peer_pid(socket_path()); }

// A run that leaves a helper behind, and that helper.
pid_t wait_for_helper() {
  client("status");
  for (int i = 0; i < 50; ++i) {
    if (pid_t pid = helper_pid()) return pid;
    usleep(50 * 1000);
  }
  return 0;
}

bool gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0) return true;
    usleep(50 * 1000);
  }
  return false;
}

// A run that cannot use the helper: its folder is not private while it runs, so the client
// neither asks nor starts one.
RunResult direct(const std::string& command) {
  chmod(folder().c_str(), 0750);
  RunResult result = client(command);
  chmod(folder().c_str(), 0700);
  return result;
}

void start_daemon() {
  RunResult started = testing_support::start_real_daemon(g_dir);
  ASSERT_EQ(started.exit_code, 0) << started.err;
}

class Daemon : public ::testing::Environment {
 public:
  void SetUp() override {
    if (access("/usr/bin/amuled", X_OK) != 0 || !g_isolated) return;
#ifdef ENGINE
    std::string engine = paths::kClientEngine;
    testing_support::make_dirs(engine.substr(0, engine.rfind('/')));
    testing_support::write_file(engine, testing_support::read_file(ENGINE), 0755);
#endif
    g_dir = testing_support::make_daemon_folder();
    start_daemon();
    g_conf = g_dir + "/amulecmd.conf";
  }
  void TearDown() override {
    if (!g_dir.empty()) testing_support::remove_real_daemon(g_dir);
  }
};

class Resident : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/amuled", X_OK) != 0) GTEST_SKIP() << "amuled is not installed";
    if (!g_isolated) GTEST_SKIP() << "cannot create a private network namespace (needs root)";
    ASSERT_FALSE(g_conf.empty());
  }
};

const char kHashA[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
const char kHashB[] = "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf";

TEST_F(Resident, PrintsWhatADirectRunPrints) {
  ASSERT_EQ(client(std::string("add ed2k://|file|first one.iso|5000|") + kHashA + "|/ ed2k://|file|second.iso|7000|" +
                   kHashB + "|/").exit_code, 0);
  ASSERT_NE(wait_for_helper(), 0);
  const char* const commands[] = {
      "status", "show dl", "show shared", "show servers", "show ul", "get bwlimits", "get nickname",
      "filename get iso", "info dl b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", "info shared 00000000000000000000000000000000",
      "cancel 0123456789abcdef0123456789abcdef", "connect", "priority dl sideways x", "frobnicate now",
  };
  for (const char* command : commands) {
    RunResult by_helper = client(command);
    RunResult by_itself = direct(command);
    EXPECT_EQ(by_helper.out, by_itself.out) << command;
    EXPECT_EQ(by_helper.exit_code, by_itself.exit_code) << command;
  }
  EXPECT_NE(helper_pid(), 0) << "the helper served them all and is still there";
}

// The helper's listings are composed from the daemon's changing-fields level and the fields
// it keeps of each download: a change by any client shows on the next listing, but for a
// rename made elsewhere, which shows once the helper renews what it keeps (within 30 s, and at
// once after a command of ours that may rename).
TEST_F(Resident, ListingsFollowEveryChange) {
  pid_t helper = wait_for_helper();
  ASSERT_NE(helper, 0);
  client("show dl");  // the helper's session has listed once: later listings must not lag
  struct Step {
    std::string change;
    bool through_helper;  // or by another connection, which the helper's session never saw
    bool at_once;         // or within the helper's bound on the age of what it keeps
  } steps[] = {
      {std::string("pause ") + kHashA, true, true},
      {std::string("priority dl low ") + kHashB, true, true},
      {std::string("resume ") + kHashA, false, true},
      {std::string("filename set ") + kHashB + " renamed.iso", false, false},
      {std::string("filename set ") + kHashB + " renamed by us.iso", true, true},
      {std::string("cancel ") + kHashA, true, true},
      {"add ed2k://|file|third.iso|9000|c0c1c2c3c4c5c6c7c8c9cacbcccdcecf|/", false, true},
      {"pause c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", false, true},
      {"priority dl high c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", false, true},
      {"cancel c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", false, true},
  };
  for (const Step& step : steps) {
    std::string before = client("show dl").out;
    RunResult changed = step.through_helper ? client(step.change) : direct(step.change);
    ASSERT_EQ(changed.exit_code, 0) << step.change << ": " << changed.out;
    std::string listed = client("show dl").out;
    std::string truth = direct("show dl").out;
    if (step.at_once) {
      EXPECT_NE(listed, before) << step.change;
      EXPECT_EQ(listed, truth) << step.change;
    } else {
      EXPECT_TRUE(listed == before || listed == truth) << step.change << "\n" << listed;
    }
  }
  EXPECT_EQ(helper_pid(), helper) << "the daemon kept the helper's connection open throughout";
}

// Downloads in several states, listed by the helper from what it keeps and the daemon's
// changing-fields level, show line for line what a full listing on a connection of its own
// shows; so does each one's detail.
TEST_F(Resident, AComposedListingIsAFullOne) {
  const std::string hashes[] = {"d0d1d2d3d4d5d6d7d8d9dadbdcdddedf", "e0e1e2e3e4e5e6e7e8e9eaebecedeeef",
                                "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "a1a2a3a4a5a6a7a8a9aaabacadaeafa0"};
  std::string links;
  for (int i = 0; i < 4; ++i) links += "ed2k://|file|state " + std::to_string(i) + ".bin|" + std::to_string(1000 + i) + "|" + hashes[i] + "|/ ";
  ASSERT_EQ(client("add " + links).exit_code, 0);
  for (const std::string& change : {"pause " + hashes[0], "priority dl low " + hashes[1], "priority dl auto " + hashes[2],
                                    "filename set " + hashes[3] + " state three renamed.bin"}) {
    ASSERT_EQ(client(change).exit_code, 0) << change;
  }
  ASSERT_NE(wait_for_helper(), 0);
  client("show dl");  // a whole listing: what the helper keeps
  std::vector<std::string> commands = {"show dl", "filename get state"};
  for (const std::string& hash : hashes) commands.push_back("info dl " + hash);
  for (const std::string& command : commands) {
    RunResult composed = client(command);
    RunResult full = direct(command);
    EXPECT_EQ(composed.exit_code, 0) << command << ": " << composed.out;
    EXPECT_EQ(composed.out, full.out) << command;
  }
  EXPECT_NE(client("show dl").out.find("state three renamed.bin\t"), std::string::npos);
  for (const std::string& hash : hashes) client("cancel " + hash);
}

// A process of another user reaches neither the folder nor, were the folder open, an answer.
TEST_F(Resident, AnotherUserIsRefused) {
  pid_t helper = wait_for_helper();
  ASSERT_NE(helper, 0);
  ec::ResidentRequest request;  // a well-formed request for this daemon
  std::string message;
  ASSERT_EQ(ec::read_config(g_conf.c_str(), &request.config, &message), 0);
  request.command = "status";
  auto foreign_attempt = [&request](const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(9);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(errno == EACCES ? 1 : 8);
      request.deadline_ms = ec::monotonic_ms() + 5000;
      std::string frame = ec::encode_request(request);
      std::uint32_t size = htonl(static_cast<std::uint32_t>(frame.size()));
      frame.insert(0, reinterpret_cast<const char*>(&size), 4);
      char byte = 0;
      // 2: closed without a word (before or after the request went out)
      if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) _exit(2);
      ssize_t got = read(fd, &byte, 1);
      _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 2 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string socket = socket_path();
  EXPECT_EQ(foreign_attempt(socket), 1) << "the folder keeps others out";
  chmod(folder().c_str(), 0711);
  chmod(socket.c_str(), 0777);
  EXPECT_EQ(foreign_attempt(socket), 2) << "the helper checks who is calling";
  chmod(socket.c_str(), 0700);
  chmod(folder().c_str(), 0700);
  EXPECT_EQ(client("status").exit_code, 0);
  EXPECT_EQ(helper_pid(), helper) << "the same helper still serves its user";
}

// The gateway keeps a request's programs to one core; a helper that such a run starts outlives
// the request and gets the cores of the system's first process.
TEST_F(Resident, AHelperStartedFromOneCoreGetsTheSystemsCores) {
  if (pid_t old = helper_pid()) {
    kill(old, SIGKILL);
    ASSERT_TRUE(gone(old));
  }
  cpu_set_t first, helpers;
  ASSERT_EQ(sched_getaffinity(1, sizeof first, &first), 0);
  pid_t helper = 0;
  ASSERT_TRUE(testing_support::on_one_core([&] { helper = wait_for_helper(); }));
  ASSERT_NE(helper, 0);
  ASSERT_EQ(sched_getaffinity(helper, sizeof helpers, &helpers), 0);
  EXPECT_TRUE(CPU_EQUAL(&helpers, &first)) << CPU_COUNT(&helpers) << " of " << CPU_COUNT(&first) << " cores";
}

TEST_F(Resident, ADeadOrStuckHelperIsBypassed) {
  std::string want = direct("show dl").out;
  pid_t helper = wait_for_helper();
  ASSERT_NE(helper, 0);
  kill(helper, SIGKILL);  // leaves its socket behind
  ASSERT_TRUE(gone(helper));
  EXPECT_EQ(client("show dl").out, want);
  pid_t next = wait_for_helper();
  EXPECT_NE(next, 0) << "a run without a helper starts one";
  EXPECT_NE(next, helper);

  // A helper that does not answer: the run waits its time (Timeout=1) and then asks itself.
  std::string quick = g_dir + "/quick.conf";
  testing_support::write_file(quick, testing_support::read_file(g_conf) + "Timeout=1\n", 0600);
  kill(next, SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  RunResult listed = client("show dl", quick);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(next, SIGCONT);
  EXPECT_EQ(listed.out, want);
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_LT(seconds, 4.0);
}

// Several runs at once while the daemon is stalled: each gets the timeout line within about
// its own time limit (the helper runs one command at a time and never starts one whose
// caller has given up).
TEST_F(Resident, AStalledDaemonHoldsNoRunBeyondItsTimeout) {
  ASSERT_NE(wait_for_helper(), 0);
  std::string quick = g_dir + "/quick.conf";
  testing_support::write_file(quick, testing_support::read_file(g_conf) + "Timeout=1\n", 0600);
  pid_t daemon = std::atoi(testing_support::read_file(g_dir + "/amuled.pid").c_str());
  ASSERT_GT(daemon, 0);
  kill(daemon, SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::future<RunResult>> runs;
  for (const char* command : {"status", "show dl", "show shared", "status"}) {
    runs.push_back(std::async(std::launch::async, [command, quick] { return client(command, quick); }));
  }
  for (auto& r : runs) {
    RunResult result = r.get();
    EXPECT_EQ(result.out, "Error: the daemon did not answer within 1 s.\n");
    EXPECT_EQ(result.exit_code, 4);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(daemon, SIGCONT);
  EXPECT_LT(seconds, 3.5);
  usleep(1200000);  // runs fail at once for the timeout after the last one that waited
  EXPECT_EQ(client("status").exit_code, 0) << "and the daemon is asked again once it answers";
}

// Last: the daemon stops under a running helper, and starts again.
TEST_F(Resident, TheDaemonStoppingAndStartingAgain) {
  pid_t helper = wait_for_helper();
  ASSERT_NE(helper, 0);
  run({REAL_DAEMON_SCRIPT, "stop", g_dir});
  RunResult status = client("status");
  EXPECT_EQ(status.out, "Error: the daemon is not running.\n");
  EXPECT_EQ(status.exit_code, 2);
  EXPECT_EQ(client("show dl").out, "Error: the daemon is not running.\n");
  EXPECT_TRUE(gone(helper)) << "a helper whose daemon went away ends";
  EXPECT_EQ(helper_pid(), 0) << "no run starts a helper for a daemon that is not there";

  start_daemon();
  EXPECT_EQ(client("status").exit_code, 0);
  EXPECT_NE(wait_for_helper(), 0) << "a new helper for the daemon that came back";
  EXPECT_NE(client("show dl").out.find("renamed by us.iso"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_isolated = testing_support::isolate_network();
  testing_support::make_root_tmp();
  ::testing::AddGlobalTestEnvironment(new Daemon);
  return RUN_ALL_TESTS();
}

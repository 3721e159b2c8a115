// amulecmd-ec against a real amuled: the daemon runs in a temporary folder on a free port of
// 127.0.0.1, inside a network namespace of this test process (so that nothing it does can
// reach any other address). The cases run in order and share the daemon; shutdown is last.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "appliance_paths.h"
#include "tests/stub_client/stub_calls.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/real_daemon.h"

using testing_support::RunResult;

namespace {

// Set by main before any test runs, from whether a private network namespace could be made. The
// environment and every case skip all their work while it is false, so no daemon is ever started
// outside the namespace.
bool g_isolated = false;  // in a private network namespace
// Empty until Daemon::SetUp makes the folder. TearDown removes the daemon only when it is not
// empty, and conf_for writes its extra configurations inside it.
std::string g_dir;        // the daemon's folder
// Default configuration for client(). RealDaemon::SetUp asserts that it is set, which turns every
// case into a failure when the environment's start did not complete.
std::string g_conf;       // its client configuration

// Only this installed path counts, and only with execute permission; a binary elsewhere on the
// PATH is not looked for.
bool have_amuled() {
  return access("/usr/bin/amuled", X_OK) == 0;
}

// The environment list defaults to empty; the calls in this file pass only argv.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  return testing_support::run_command(argv, env);
}

// The whole command goes as one -c argument, so a command with blanks, such as "set nickname my
// nick é", reaches the client unsplit.
RunResult client(const std::string& command, const std::string& conf = g_conf) {
  return run({EC_CLIENT, "--config", conf, "-c", command});
}

// Returned as read, trailing newline and all; uid_of and running pass it through atoi, which stops
// at the first character that is not a digit.
std::string pid_of_daemon() { return testing_support::read_file(g_dir + "/amuled.pid"); }

// The account a process runs as (its real user id), or -1 when it cannot be read.
long uid_of(const std::string& pid) {
  struct stat info;
  // atoi gives 0 for text that does not start with a number, so an empty or unreadable pid file
  // leads to "/proc/0", whose stat fails and yields -1.
  std::string proc = "/proc/" + std::to_string(std::atoi(pid.c_str()));
  // The owner of the /proc/<pid> directory is taken as the account the process runs as.
  return stat(proc.c_str(), &info) == 0 ? static_cast<long>(info.st_uid) : -1;
}

// The daemon never runs as root: as the account that owns its folder.
void expect_daemon_not_root(const std::string& pid) {
  struct stat folder;
  // An ASSERT in a void helper only leaves the helper. The calling test goes on, but the failure
  // is recorded.
  ASSERT_EQ(stat(g_dir.c_str(), &folder), 0);
  // A folder owned by root would let the next check pass for a daemon running as root, so the
  // folder's owner must itself not be root.
  EXPECT_NE(folder.st_uid, 0u);
  EXPECT_EQ(uid_of(pid), static_cast<long>(folder.st_uid)) << "pid " << pid;
}

// True while the process runs (a zombie left for its new parent to reap has no command line).
bool running(const std::string& pid) {
  // A missing /proc entry and an empty command line both give "", so a process that has exited and
  // a zombie are both counted as not running.
  std::string cmdline = testing_support::file_exists("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/cmdline")
                            ? testing_support::read_file("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/cmdline")
                            : "";
  return !cmdline.empty();
}

// gtest calls SetUp once before the first case and TearDown after the last, so all cases share one
// daemon. Whatever one case leaves behind (settings, downloads, servers) is what the next case
// sees.
class Daemon : public ::testing::Environment {
 public:
  void SetUp() override {
    // Returning here leaves g_conf empty. The fixture then skips every case for the same two
    // reasons, so nothing fails.
    if (!have_amuled() || !g_isolated) return;
    g_dir = testing_support::make_daemon_folder();
    RunResult started = testing_support::start_real_daemon(g_dir);
    // A failed start leaves g_conf empty, and RealDaemon::SetUp then fails each case instead of
    // skipping it.
    ASSERT_EQ(started.exit_code, 0) << started.err;
    // Later cases read and rewrite this file, and the start script is expected to keep it as it is
    // on a second start.
    g_conf = g_dir + "/amulecmd.conf";
  }
  void TearDown() override {
    // Runs even when a case has stopped or restarted the daemon. The Shutdown case, which comes
    // last, leaves it stopped.
    if (!g_dir.empty()) testing_support::remove_real_daemon(g_dir);
  }
};

class RealDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the namespace, so the message names the first requirement that is missing.
    if (!have_amuled()) GTEST_SKIP() << "amuled is not installed (apt-get install amule-daemon)";
    if (!g_isolated) GTEST_SKIP() << "cannot create a private network namespace (needs root)";
    // Reached only when both requirements hold; an empty configuration path then means the
    // daemon's start failed.
    ASSERT_FALSE(g_conf.empty());
  }
};

// Splits on '\n' and drops the separators. A trailing newline adds no empty last element, so
// "a\nb\n" gives {"a", "b"} and "" gives {}; an empty line in the middle gives "".
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::string::size_type start = 0;
  while (start < out.size()) {
    std::string::size_type end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    result.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The value of the labelled line, or "(missing)".
std::string label(const std::string& out, const std::string& name) {
  for (const std::string& line : lines(out)) {
    // A line shorter than "name: " compares fewer characters and counts as unequal, so a bare
    // "Kad" does not match. For example, name "Kad" and line "Kad: Disabled" compare "Kad: " and
    // return "Disabled". Only the first matching line counts.
    if (line.compare(0, name.size() + 2, name + ": ") == 0) return line.substr(name.size() + 2);
  }
  // No real value is expected to equal this, so EXPECT_NE against it checks that the label is
  // present at all.
  return "(missing)";
}

// The first tab row that holds the text, or "".
std::string row_with(const std::string& out, const std::string& text) {
  for (const std::string& line : lines(out)) {
    // A plain substring search over the whole line, so a hash prefix such as "a0a1a2a3" finds the
    // row of its download.
    if (line.find(text) != std::string::npos) return line;
  }
  return "";
}

// n tabs give n + 1 fields, and an empty row gives 0, so a row that was not found never passes a
// check for 10 fields.
int fields(const std::string& row) {
  int count = row.empty() ? 0 : 1;
  for (char c : row) count += c == '\t';
  return count;
}

// The link carries its hash in upper case; kHash is the same hash in lower case, the form the
// listings and commands here use.
const char kLink[] = "ed2k://|file|real%20test.iso|10485760|00112233445566778899AABBCCDDEEFF|/";
const char kHash[] = "00112233445566778899aabbccddeeff";

// A client configuration for another address, port or timeout.
std::string conf_for(const std::string& host, int port, const std::string& extra = "") {
  // The first nine characters of extra go into the name, so two configurations for one port with
  // different timeouts get different files. For example, port 4712 with no extra gives
  // "other-4712.conf", while extra "Timeout=1\n" gives "other-4712Timeout=1.conf".
  std::string path = g_dir + "/other-" + std::to_string(port) + extra.substr(0, 9) + ".conf";
  testing_support::write_file(path, "Host=" + host + "\nPort=" + std::to_string(port) +
                                        "\nPassword=" + std::string(32, 'a') + "\n" + extra, 0600);
  return path;
}

// A port that takes connections and never answers: a daemon that has stalled.
class SilentServer {
 public:
  SilentServer() {
    // Non-blocking, so take_connections can empty the accept queue without ever waiting.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed address leaves the port at 0, so the kernel picks a free loopback port, which
    // getsockname then reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Any failed step leaves port_ at 0, and every test asserts against that before using the
    // port.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }
  // How many connections were made to it since the last call.
  int take_connections() {
    int count = 0;
    // Connections wait in the listen backlog of 8 until accepted. Each one is accepted and closed
    // without a byte read or written, and the loop ends when accept4 fails, which happens at once
    // when the queue is empty.
    for (int fd; (fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; ++count) close(fd);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(RealDaemon, RunsAsTheAccountOfItsFolderNotRoot) { expect_daemon_not_root(pid_of_daemon()); }

TEST_F(RealDaemon, EveryFailureIsOneErrorLineWithItsExitCode) {
  RunResult status = client("status");
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(label(status.out, "eD2k"), "Not connected");
  EXPECT_EQ(label(status.out, "Kad"), "Disabled");  // off in the daemon's preferences
  EXPECT_EQ(label(status.out, "Upload queue"), "0");

  std::string wrong = g_dir + "/wrong.conf";
  std::string text = testing_support::read_file(g_conf);
  // Overwrites the 32 characters after "Password=" with 'a's, keeping the rest of the file
  // unchanged.
  text.replace(text.find("Password=") + 9, 32, std::string(32, 'a'));
  testing_support::write_file(wrong, text, 0600);
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  // Nothing is expected to listen on port 1 of loopback inside the namespace, and the client
  // reports that as the daemon not running, with exit code 2.
  std::string down = conf_for("127.0.0.1", 1);
  const std::string kNotRunning = "Error: the daemon is not running.\n";
  struct Case {
    std::string command, conf;
    int exit_code;
    std::string out;  // the whole output, or its start when it ends in "..."
  } cases[] = {
      {"show dl", down, 2, kNotRunning},  // a listing: the Error line, not an empty list
      {"status", down, 2, kNotRunning},
      {"show shared", conf_for("10.1.2.3", 4712), 2, "Error: the daemon cannot be reached at 10.1.2.3:4712.\n"},
      {"show servers", wrong, 3, "Error: the daemon refused the password.\n"},
      {"show dl", conf_for("127.0.0.1", silent.port(), "Timeout=1\n"), 4,
       "Error: the daemon did not answer within 1 s.\n"},
      {"status", conf_for("127.0.0.1", silent.port()), 4, "Error: the daemon did not answer within 5 s.\n"},
      {"connect", g_conf, 5, "Error: No valid servers to which to connect found in server list.\n"},
      {"connect 10.9.9.9:4661", g_conf, 5, "Error: no server in the list has that address.\n"},
      {"cancel 0123456789abcdef0123456789abcdef", g_conf, 5, "Error: cannot cancel: FileHash not found..."},
      {"add ed2k://|file|kept.iso|1000|0F0E0D0C0B0A09080706050403020100|/ ed2k://|file|successful|x|/", g_conf, 1,
       "Error: the 2nd link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/); nothing was added.\n"},
      {"reboot successful", g_conf, 1, "Error: the client does not know this command.\n"},
      {"set dir /nonexistent/successful", g_conf, 1,
       "Error: the folder must be an absolute path to a folder that exists.\n"},
      {"filename set 0123456789abcdef0123456789abcdef ../successful.txt", g_conf, 1,
       "Error: the new name must not hold a slash.\n"},
      {"set maxconn 0", g_conf, 1, "Error: the connection limit must be a number from 1 to 10000.\n"},
      {"set port 80 4672", g_conf, 1, "Error: the ports must be numbers from 1024 to 65535.\n"},
  };
  // Each case checks the exit code, the text, that the output is exactly one line, and that
  // "successful" never appears. Several commands carry "successful" in their arguments, so an echo
  // of the input or a success message would fail that last check.
  for (const Case& c : cases) {
    RunResult r = client(c.command, c.conf);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << ": " << r.out;
    // A trailing "..." makes the expected text a prefix. The comparison then covers all but those
    // three characters, so the daemon's own wording may follow.
    bool prefix = c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0;
    if (prefix) {
      EXPECT_EQ(r.out.compare(0, c.out.size() - 3, c.out, 0, c.out.size() - 3), 0) << c.command << ": " << r.out;
    } else {
      EXPECT_EQ(r.out, c.out) << c.command;
    }
    EXPECT_EQ(lines(r.out).size(), 1u) << c.command << ": " << r.out;
    EXPECT_EQ(r.out.find("successful"), std::string::npos) << c.command << ": " << r.out;
  }
  // Its result is not checked. It clears the first link of the refused add in case the daemon took
  // it, so that later listings start without it.
  client("cancel 0f0e0d0c0b0a09080706050403020100");
}

// A daemon that took a connection and then said nothing is waited for once: the runs after
// that fail at once with the same line, without asking it, until the timeout has passed again.
TEST_F(RealDaemon, ADaemonThatDoesNotAnswerCostsOneWait) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  // Every run in this case uses this one configuration, and so the same host, port and one-second
  // timeout.
  std::string conf = conf_for("127.0.0.1", silent.port(), "Timeout=1\n");
  const std::string kLate = "Error: the daemon did not answer within 1 s.\n";
  RunResult first = client("status", conf);
  EXPECT_EQ(first.exit_code, 4);
  EXPECT_EQ(first.out, kLate);
  // The first run really connected, and then gave up after the timeout.
  EXPECT_EQ(silent.take_connections(), 1);
  for (const char* command : {"show dl", "get bwlimits", "status"}) {
    RunResult again = client(command, conf);
    EXPECT_EQ(again.exit_code, 4) << command;
    EXPECT_EQ(again.out, kLate) << command;
  }
  // take_connections empties whatever is queued, so 0 means that none of the three runs connected
  // at all.
  EXPECT_EQ(silent.take_connections(), 0) << "a run after the first asked the silent daemon again";
  // 1.2 s is more than the 1 s timeout, so the next run is expected to connect again.
  usleep(1200000);  // the first run's mark is older than the timeout now
  EXPECT_EQ(client("status", conf).out, kLate);
  EXPECT_EQ(silent.take_connections(), 1) << "the daemon is asked again once the timeout has passed";
  // The real daemon, on its own port, still answers normally.
  EXPECT_EQ(client("status", g_conf).exit_code, 0) << "another daemon is not held by this one's mark";
}

TEST_F(RealDaemon, StatisticsAreLabelledLines) {
  RunResult stats = client("statistics");
  ASSERT_EQ(stats.exit_code, 0);
  EXPECT_NE(label(stats.out, "Uptime"), "(missing)");
  // Depends on the order of the cases: this one runs before any case shares a further file.
  EXPECT_EQ(label(stats.out, "Shared Files / Number of Shared Files"), "1");
  // Every line, headers included, must carry ": ".
  for (const std::string& line : lines(stats.out)) {
    EXPECT_NE(line.find(": "), std::string::npos) << line;
  }
}

TEST_F(RealDaemon, EverySettingIsWrittenAndReadBack) {
  std::string incoming = g_dir + "/Incoming";
  struct Case {
    std::string set, confirm, get, label, want;
  } cases[] = {
      {"set bwlimit up 40", "Status: Upload limit set successfully", "get bwlimits", "Upload limit", "40"},
      {"set bwlimit down 55", "Status: Download limit set successfully", "get bwlimits", "Download limit", "55"},
      {"set maxconn 321", "Max connections set successfully to 321", "get maxconn", "Max connections", "321"},
      {"set port 4100 4105", "Ports set successfully (TCP 4100, UDP 4105)", "get port", "UDP port", "4105"},
      {"set nickname my nick é", "Nickname set successfully to my nick é", "get nickname", "Nickname", "my nick é"},
      {"set dir " + incoming, "Incoming directory set successfully to " + incoming, "get dir", "Incoming", incoming},
  };
  // Each setting is sent and its confirmation matched as a prefix. The value is then read back by
  // its label through the matching get command.
  for (const Case& c : cases) {
    RunResult set = client(c.set);
    EXPECT_EQ(set.exit_code, 0) << c.set << set.out;
    EXPECT_EQ(set.out.compare(0, c.confirm.size(), c.confirm), 0) << c.set << ": " << set.out;
    EXPECT_EQ(label(client(c.get).out, c.label), c.want) << c.get;
  }
  // The upload limit was set as 40, and status shows 40 × 1024 = 40960.
  EXPECT_EQ(label(client("status").out, "Upload limit"), "40960");
  // The new ports wait for a restart; the ones in use are told apart.
  RunResult port = client("get port");
  EXPECT_EQ(label(port.out, "TCP port"), "4100");
  // The running daemon keeps its old port until a restart, so the port in use must differ from
  // 4100 and consist of digits only. "(missing)" would fail the digits check.
  EXPECT_NE(label(port.out, "TCP port in use"), "4100");
  EXPECT_EQ(label(port.out, "TCP port in use").find_first_not_of("0123456789"), std::string::npos) << port.out;
  EXPECT_EQ(label(port.out, "Note"), "the configured ports apply after a restart of the service");
  RunResult bad = client("set maxconn 0");
  EXPECT_EQ(bad.exit_code, 1);
  // An invalid value prints no success text. The missing folder is checked only for that.
  EXPECT_EQ(bad.out.find("successful"), std::string::npos);
  RunResult nodir = client("set dir /no/such/folder");
  EXPECT_EQ(nodir.out.find("successful"), std::string::npos);
}

// A new incoming folder's files are shared at once, not after a restart of the daemon.
TEST_F(RealDaemon, NewIncomingFolderIsShared) {
  std::string folder = g_dir + "/Other incoming";
  testing_support::make_dirs(folder);
  testing_support::write_file(folder + "/moved here.txt", std::string(5000, 'm'));
  ASSERT_EQ(client("set dir " + folder).exit_code, 0);
  std::string listed;
  // Polls up to 50 times at 0.2 s, about 10 s in all, and stops once the row appears. listed
  // starts empty, so the first pass always waits and then asks.
  for (int i = 0; i < 50 && row_with(listed, "moved here.txt").empty(); ++i) {
    usleep(200000);
    listed = client("show shared").out;
  }
  EXPECT_NE(row_with(listed, "moved here.txt"), "") << listed;
  // Puts the incoming folder back, so that later cases find their files in g_dir/Incoming.
  EXPECT_EQ(client("set dir " + g_dir + "/Incoming").exit_code, 0);
}

TEST_F(RealDaemon, LinksWithBlanksInTheirNamesStayWhole) {
  const std::string a = "ed2k://|file|my file one.avi|2000|A0A1A2A3A4A5A6A7A8A9AAABACADAEAF|/";
  const std::string b = "ed2k://|file|two  blanks.avi|3000|B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF|/";
  // Both links go in one command, separated by a blank. Their names hold blanks too, two in a row
  // in the second, so the client must split at the link boundaries and not at every blank.
  RunResult added = client("add " + a + " " + b);
  EXPECT_EQ(added.exit_code, 0) << added.out;
  EXPECT_EQ(lines(added.out)[0], "2 links added successfully");
  std::string list = client("show dl").out;
  // 16 is each name's 15 characters plus its tab, so the row must begin with the whole name.
  EXPECT_EQ(row_with(list, "a0a1a2a3").compare(0, 16, "my file one.avi\t"), 0) << list;
  EXPECT_EQ(row_with(list, "b0b1b2b3").compare(0, 16, "two  blanks.avi\t"), 0) << list;
  EXPECT_EQ(client("cancel a0a1a2a3a4a5a6a7a8a9aaabacadaeaf").exit_code, 0);
  EXPECT_EQ(client("cancel b0b1b2b3b4b5b6b7b8b9babbbcbdbebf").exit_code, 0);
}

TEST_F(RealDaemon, LinkIsListedPausedResumedPrioritisedAndCancelled) {
  RunResult added = client(std::string("add ") + kLink);
  // Only the text up to the first newline is compared; further lines may follow.
  EXPECT_EQ(added.out.substr(0, added.out.find('\n')), "1 link added successfully");
  // The daemon takes a link it already downloads without a word: the client tells it.
  RunResult duplicate = client(std::string("add ") + kLink);
  EXPECT_EQ(duplicate.exit_code, 5);
  EXPECT_EQ(duplicate.out, "Error: the 1st link is already in the download list or shared.\n");
  std::string row = row_with(client("show dl").out, kHash);
  // Ten tab-separated fields, the name first.
  EXPECT_EQ(fields(row), 10) << row;
  EXPECT_EQ(row.compare(0, 14, "real test.iso\t"), 0) << row;
  // The done size 0 and the full size 10485760 must be adjacent fields.
  EXPECT_NE(row.find("\t0\t10485760\t"), std::string::npos) << row;  // done, size
  EXPECT_EQ(label(client(std::string("pause ") + kHash).out, "Status"), "Paused real test.iso");
  EXPECT_NE(row_with(client("show dl").out, kHash).find("\tPaused\t"), std::string::npos);
  EXPECT_EQ(label(client(std::string("resume ") + kHash).out, "Status"), "Resumed real test.iso");
  EXPECT_EQ(client(std::string("priority dl high ") + kHash).exit_code, 0);
  EXPECT_EQ(label(client(std::string("info dl ") + kHash).out, "Priority"), "High");
  // "veryhigh" is not a priority the client accepts, and it exits with 1.
  EXPECT_EQ(client(std::string("priority dl veryhigh ") + kHash).exit_code, 1);
  EXPECT_EQ(label(client(std::string("cancel ") + kHash).out, "Status"), "Cancelled real test.iso");
  EXPECT_EQ(row_with(client("show dl").out, kHash), "");
  // A second cancel of the same hash reaches the daemon and comes back with its not-found reason
  // and exit code 5.
  RunResult again = client(std::string("cancel ") + kHash);
  EXPECT_EQ(again.exit_code, 5);
  EXPECT_NE(again.out.find("FileHash not found"), std::string::npos);
}

TEST_F(RealDaemon, ServerAddedListedChangedAndRemoved) {
  RunResult added = client("server add 10.77.0.1 4661 Test Server");
  EXPECT_EQ(added.out, "Server 10.77.0.1:4661 added successfully\n");
  // Adding a loopback address must not report success.
  RunResult reserved = client("server add 127.0.0.2 4661");
  EXPECT_EQ(reserved.out.find("successful"), std::string::npos);
  // The whole row must match, including priority Normal and status Disconnected.
  EXPECT_EQ(row_with(client("show servers").out, "10.77.0.1"),
            "10.77.0.1\t4661\tTest Server\t0\t0\t0\t0\tNormal\t0\tDisconnected");
  // The daemon finds a server to change only through its update request, which is never sent.
  for (const char* change : {"server modify 10.77.0.1:4661 static on", "server modify 10.77.0.1 4661 priority high"}) {
    RunResult modify = client(change);
    EXPECT_EQ(modify.exit_code, 5) << change;
    EXPECT_NE(modify.out.find("cannot be changed safely"), std::string::npos) << modify.out;
  }
  // Neither refused change went through: the priority is still Normal.
  EXPECT_NE(row_with(client("show servers").out, "10.77.0.1").find("\tNormal\t"), std::string::npos);
  RunResult rename = client("server modify 10.77.0.1:4661 name Other");
  EXPECT_NE(rename.out.find("cannot change a server's name"), std::string::npos);
  EXPECT_EQ(client("server remove 10.77.0.1:4661").exit_code, 0);
  EXPECT_EQ(row_with(client("show servers").out, "10.77.0.1"), "");
  // The removal also reaches the daemon's saved server list on disk, not only its listing.
  EXPECT_EQ(testing_support::read_file(g_dir + "/staticservers.dat").find("10.77.0.1"), std::string::npos);
}

TEST_F(RealDaemon, SharedFileListedRenamedPrioritisedAndDeleted) {
  std::string row = row_with(client("show shared").out, "shared one.txt");
  ASSERT_EQ(fields(row), 10) << row;
  // The 32-character hash follows the first tab.
  std::string hash = row.substr(row.find('\t') + 1, 32);
  EXPECT_EQ(client("priority shared release " + hash).exit_code, 0);
  EXPECT_EQ(label(client("info shared " + hash).out, "Priority"), "Release");
  // Each of these names must be refused by the client with exit code 1 and an "Error: the new
  // name" line. The next two checks confirm that nothing on disk changed.
  for (const char* name : {"../escaped.txt", "..", "sub/dir.txt", "tab\there.txt"}) {
    RunResult refused = client("filename set " + hash + " " + name);
    EXPECT_EQ(refused.exit_code, 1) << name;
    EXPECT_EQ(refused.out.compare(0, 20, "Error: the new name "), 0) << refused.out;
  }
  EXPECT_TRUE(testing_support::file_exists(g_dir + "/Incoming/shared one.txt"));
  EXPECT_FALSE(testing_support::file_exists(g_dir + "/escaped.txt"));
  RunResult renamed = client("filename set " + hash + " renamed file.txt");
  EXPECT_EQ(renamed.out, "File renamed successfully to renamed file.txt\n");
  // The lookup takes part of the name; its row is the full name, a tab, and 1.
  EXPECT_EQ(client("filename get renamed").out, "renamed file.txt\t1\n");
  EXPECT_TRUE(testing_support::file_exists(g_dir + "/Incoming/renamed file.txt"));
  // Delete must remove the file from disk and from the shared listing.
  EXPECT_EQ(client("delete " + hash).exit_code, 0);
  EXPECT_FALSE(testing_support::file_exists(g_dir + "/Incoming/renamed file.txt"));
  EXPECT_EQ(row_with(client("show shared").out, hash), "");
}

// A daemon whose incoming folder was set outside the download area (by hand, or before the
// area existed) shares the files there after its next start; the client neither deletes nor
// renames them.
TEST_F(RealDaemon, FilesOutsideTheDownloadAreaAreNeitherDeletedNorRenamed) {
  // A folder outside g_dir, handed to the daemon's account so that the daemon can share it.
  std::string outside = testing_support::make_temp_dir();
  testing_support::write_file(outside + "/private.txt", "private content\n");
  ASSERT_TRUE(testing_support::give_to_daemon_account(outside));  // the daemon's folder now
  std::string incoming = g_dir + "/Incoming";
  ASSERT_EQ(client("set dir incoming " + outside).exit_code, 0);
  // The stop's result is not checked; the start after it is asserted instead.
  run({REAL_DAEMON_SCRIPT, "stop", g_dir});  // the new folder is shared from the next start
  ASSERT_EQ(testing_support::start_real_daemon(g_dir).exit_code, 0);
  std::string hash;
  // Polls up to 50 times at 0.1 s for the file to appear in the listing after the restart.
  for (int i = 0; i < 50 && hash.empty(); ++i) {
    std::string row = row_with(client("show shared").out, "private.txt");
    if (!row.empty()) hash = row.substr(row.find('\t') + 1, 32);
    if (hash.empty()) usleep(100000);
  }
  ASSERT_FALSE(hash.empty()) << client("show shared").out;
  RunResult deleted = client("delete " + hash);
  // Both refusals come with exit code 5, and afterwards the file is still there and no moved copy
  // exists.
  EXPECT_EQ(deleted.exit_code, 5) << deleted.out;
  EXPECT_EQ(deleted.out, "Error: the file does not lie inside the download area.\n");
  RunResult renamed = client("filename set " + hash + " moved.txt");
  EXPECT_EQ(renamed.exit_code, 5) << renamed.out;
  EXPECT_TRUE(testing_support::file_exists(outside + "/private.txt"));
  EXPECT_FALSE(testing_support::file_exists(outside + "/moved.txt"));
  // Points the daemon's incoming folder back into g_dir before the outside folder is removed.
  ASSERT_EQ(client("set dir incoming " + incoming).exit_code, 0);
  testing_support::remove_tree(outside);
}

TEST_F(RealDaemon, SearchRefusedWhileOfflineWithTheDaemonsReason) {
  // Makes the tmp folder of the test root before the search settings are written.
  testing_support::make_dirs(std::string(APPLIANCE_ROOT) + "/tmp");
  testing_support::write_file(paths::kSearchKeywords, "some words");
  testing_support::write_file(paths::kSearchFiletype, "Video");
  // Both searches reach the daemon, which refuses with its own reason, since neither network is
  // up.
  RunResult global = client("search global \"fake_string\" ");
  EXPECT_EQ(global.out, "Error: eD2k search can't be done if eD2k is not connected.\n");
  RunResult kad = client("search kad \"fake_string\" ");
  EXPECT_EQ(kad.out, "Error: Kad search can't be done if Kad is not running.\n");
  // A largest size of 0 is no limit: the search reaches the daemon.
  testing_support::write_file(paths::kSearchMinsize, "1M");
  testing_support::write_file(paths::kSearchMaxsize, "0");
  // The same reason as before shows that the client let the search through despite the largest
  // size of 0.
  EXPECT_EQ(client("search global \"fake_string\" ").out, global.out);
  testing_support::write_file(paths::kSearchMaxsize, "1k");
  // A smallest size of 1M against a largest of 1k is refused by the client.
  EXPECT_EQ(client("search global \"fake_string\" ").out, "Error: the smallest size is larger than the largest size.\n");
  testing_support::write_file(paths::kSearchFiletype, "Movies successful");
  RunResult bad_type = client("search global \"fake_string\" ");
  EXPECT_EQ(bad_type.exit_code, 1);
  EXPECT_EQ(bad_type.out, "Error: the file type filter takes Any, Audio, Video, Image, Doc, Pro, Arc or Iso.\n");
  EXPECT_EQ(client("search reset").exit_code, 0);
  // search reset empties the file type setting.
  EXPECT_EQ(testing_support::read_file(paths::kSearchFiletype), "");
}

// Keeps the permission bits together with set-uid, set-gid and sticky. A failed stat yields -1,
// which never equals 0600.
int mode_of(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST_F(RealDaemon, StartScriptKeepsAnExistingConfigurationAndTakesPorts) {
  std::string conf = testing_support::read_file(g_dir + "/amule.conf");
  std::string password = testing_support::read_file(g_dir + "/ec-password");
  std::string client_conf = testing_support::read_file(g_conf);
  // Appends a line of the case's own to the client configuration; the second start must keep it.
  testing_support::write_file(g_conf, client_conf + "Timeout=7\n", 0600);
  // A second start on a folder whose daemon is already running.
  RunResult again = run({REAL_DAEMON_SCRIPT, "start", g_dir});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(testing_support::read_file(g_conf), client_conf + "Timeout=7\n");  // own lines kept
  EXPECT_EQ(testing_support::read_file(g_dir + "/amule.conf"), conf);
  EXPECT_EQ(testing_support::read_file(g_dir + "/ec-password"), password);
  EXPECT_EQ(client("status").exit_code, 0);
  // A different EC port for an existing folder must be refused with a nonzero exit, leaving the
  // configuration untouched.
  RunResult other_port = run({REAL_DAEMON_SCRIPT, "start", g_dir, "--ec-port", "4999"});
  EXPECT_NE(other_port.exit_code, 0);
  EXPECT_NE(other_port.err.find("is kept as it is"), std::string::npos) << other_port.err;
  EXPECT_EQ(testing_support::read_file(g_dir + "/amule.conf"), conf);

  // A fresh folder: the given ports, files readable by their owner only.
  std::string fresh = testing_support::make_temp_dir();
  // A second daemon in the namespace, on its own ports. It is stopped and its folder removed at
  // the end of the case.
  RunResult started = run({REAL_DAEMON_SCRIPT, "start", fresh, "--ec-port", "4866", "--ed2k-port", "4870"});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  EXPECT_EQ(mode_of(fresh + "/amule.conf"), 0600);
  EXPECT_EQ(mode_of(fresh + "/amulecmd.conf"), 0600);
  EXPECT_EQ(mode_of(fresh + "/ec-password"), 0600);
  RunResult port = client("get port", fresh + "/amulecmd.conf");
  EXPECT_EQ(label(port.out, "TCP port"), "4870") << port.out;
  // After a fresh start, the configured TCP port and the one in use are both 4870, unlike after a
  // "set port" without a restart.
  EXPECT_EQ(label(port.out, "TCP port in use"), "4870") << port.out;
  // The EC port is written into the client configuration as its Port line.
  EXPECT_NE(testing_support::read_file(fresh + "/amulecmd.conf").find("Port=4866\n"), std::string::npos);
  run({REAL_DAEMON_SCRIPT, "stop", fresh});
  testing_support::remove_tree(fresh);
}

// The same through taskrun, with this client at the client path of the test root.
class ThroughTaskrun : public RealDaemon {
 protected:
  // GTEST_SKIP in the base SetUp only returns from that function, so IsSkipped is checked before
  // anything in the test root is touched.
  void SetUp() override {
    RealDaemon::SetUp();
    if (IsSkipped()) return;
    // An empty saved copy makes TearDown remove the file instead of restoring it; an existing but
    // empty configuration is therefore removed as well.
    saved_conf_ = testing_support::file_exists(paths::kClientConf) ? testing_support::read_file(paths::kClientConf) : "";
    testing_support::make_dirs(std::string(APPLIANCE_ROOT) + "/usr/local/qv-pkgs/etc");
    testing_support::make_dirs(std::string(APPLIANCE_ROOT) + "/usr/local/qv-pkgs/bin");
    // The test root's client configuration becomes a copy of the real daemon's.
    testing_support::write_file(paths::kClientConf, testing_support::read_file(g_conf), 0600);
    // Beside it, then renamed over it: a resident helper of an earlier run may still be
    // executing the file there.
    testing_support::write_file(std::string(paths::kClient) + ".installing", testing_support::read_file(EC_CLIENT), 0755);
    // rename replaces the path in one step, so a process still running the old file keeps its own
    // copy. Writing into a running executable in place would fail with ETXTBSY.
    rename((std::string(paths::kClient) + ".installing").c_str(), paths::kClient);
  }
  void TearDown() override {
    // A skipped case changed nothing, so there is nothing to undo.
    if (IsSkipped()) return;
    // Only ShutdownAndStartupKeepSettingsDownloadsAndServers writes this file; unlink's result is
    // not checked.
    unlink(paths::kRealDaemonMode);  // the init script stand-in drives the simulator again
    stub_client::install();  // the scripted stand-in client goes back
    if (saved_conf_.empty()) {
      unlink(paths::kClientConf);
    } else {
      testing_support::write_file(paths::kClientConf, saved_conf_);
    }
  }
  // Each request is passed as its own argument; only standard output is returned.
  std::string taskrun(const std::vector<std::string>& requests) {
    std::vector<std::string> argv = {TASKRUN};
    argv.insert(argv.end(), requests.begin(), requests.end());
    return run(argv).out;
  }
  // The client configuration as it was before SetUp, or "" when there was none.
  std::string saved_conf_;
};

TEST_F(ThroughTaskrun, WholeDocuments) {
  // Two requests give one JSON object with indexed keys: qvshdata0, errno0 and errmsg0 for the
  // first request, and the same keys ending in 1 for the second. Values taken from labelled lines
  // keep the blank after the colon, as in " 222".
  EXPECT_EQ(taskrun({"amule_set_maxconn 222", "amule_get maxconn"}),
            "{ \"qvshdata0\": [ { \"_status\": \"OK\" } ], \"errno0\": 0, \"errmsg0\": \"OK\", "
            "\"qvshdata1\": [ { \"_Max_connections\": \" 222\" } ], \"errno1\": 0, \"errmsg1\": \"OK\" }\n");
  // Out of the contract's range: refused before the client runs.
  EXPECT_EQ(taskrun({"amule_set_maxconn 0"}), "{ \"qvshdata0\": [ ], \"errno0\": 2, \"errmsg0\": \"Execute error\" }\n");
  EXPECT_EQ(taskrun({std::string("amule_add_ed2k ") + kLink, "amule_show_dl_incomplete", "amule_show_dl_complete"}),
            "{ \"qvshdata0\": [ { \"_status\": \"OK\" } ], \"errno0\": 0, \"errmsg0\": \"OK\", "
            "\"qvshdata1\": [ { \"_filename\": \"real test.iso\", \"_hash\": \"" + std::string(kHash) +
                "\", \"_downloaded_ratio\": \"0.0%\", \"_source\": \"0\", \"_donesize\": \"0\", "
                "\"_filesize\": \"10485760\", \"_status\": \"Waiting\", \"_priority\": \"Auto (High)\", "
                "\"_speed\": \"0\", \"_remaining\": \"-\" } ], \"errno1\": 0, \"errmsg1\": \"OK\", "
                "\"qvshdata2\": [ ], \"errno2\": 0, \"errmsg2\": \"OK\" }\n");
  // The cancel's value keeps its trailing newline, escaped as \n.
  EXPECT_EQ(taskrun({"amule_download_cancel " + std::string(kHash), "amule_download 1"}),
            "{ \"qvshdata0\": [ { \"_Status\": \" Cancelled real test.iso\\n\" } ], \"errno0\": 0, "
            "\"errmsg0\": \"OK\", \"qvshdata1\": [ { \"_status\": \"Failed to download specified file, "
            "please search file again.\" } ], \"errno1\": 0, \"errmsg1\": \"OK\" }\n");
  std::string status = taskrun({"amule_status"});
  EXPECT_NE(status.find("\"_eD2k\": \" Not connected\", \"_Kad\": \" Disabled\""), std::string::npos) << status;
}

TEST_F(ThroughTaskrun, AListingThatCannotAskTheDaemonIsOneRecord) {
  // Nothing listens on port 1, so every listing fails to reach a daemon.
  testing_support::write_file(paths::kClientConf, "Host=127.0.0.1\nPort=1\nPassword=" + std::string(32, 'a') + "\n", 0600);
  // One record whose first field holds the line, and no identifying field (hash, port).
  EXPECT_EQ(taskrun({"amule_show_dl"}),
            "{ \"qvshdata0\": [ { \"_filename\": \"Error: the daemon is not running.\", \"_hash\": \"\", "
            "\"_downloaded_ratio\": \"\", \"_source\": \"\", \"_donesize\": \"\", \"_filesize\": \"\", "
            "\"_status\": \"\", \"_priority\": \"\", \"_speed\": \"\", \"_remaining\": \"\" } ], "
            "\"errno0\": 0, \"errmsg0\": \"OK\" }\n");
  std::string servers = taskrun({"amule_show_server"});
  const std::string head = "{ \"qvshdata0\": [ { \"_ip\": \"Error: the daemon is not running.\", \"_port\": \"\", ";
  EXPECT_EQ(servers.compare(0, head.size(), head), 0) << servers;
  // The first "} ]" after the record must also be the last one in the output, so the array holds
  // exactly one record.
  EXPECT_EQ(servers.find("} ], \"errno0\": 0"), servers.rfind("} ]")) << servers;  // one record
}

// The service stop and start of the product, with the appliance shell and the init script
// stand-in in real-daemon mode: the daemon really goes and comes back with its state.
TEST_F(ThroughTaskrun, ShutdownAndStartupKeepSettingsDownloadsAndServers) {
  // Installs the shell and the init script into the test root. The mode file holds g_dir, and
  // TearDown unlinks it.
  testing_support::make_dirs(std::string(APPLIANCE_ROOT) + "/bin");
  testing_support::make_dirs(std::string(APPLIANCE_ROOT) + "/usr/local/qv-pkgs/etc/init.d");
  testing_support::write_file(paths::kQvsh, testing_support::read_file(QVSH), 0755);
  testing_support::write_file(paths::kInitScript, testing_support::read_file(INIT_SCRIPT), 0755);
  testing_support::write_file(paths::kRealDaemonMode, g_dir + "\n", 0600);
  const std::string link = "ed2k://|file|kept over restart.iso|5000|C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF|/";
  ASSERT_EQ(client("set nickname restart nick").exit_code, 0);
  ASSERT_EQ(client("set maxconn 77").exit_code, 0);
  ASSERT_EQ(client("add " + link).exit_code, 0);
  ASSERT_EQ(client("server add 10.78.0.1 4661 Kept Server").exit_code, 0);
  // The pid before the stop, to show below that a new process came up.
  std::string before = pid_of_daemon();

  EXPECT_EQ(taskrun({"amule_shutdown"}),
            "{ \"qvshdata0\": [ { \"_status\": \"OK\" } ], \"errno0\": 0, \"errmsg0\": \"OK\" }\n");
  // Checked at once, without waiting: the daemon must already be gone when amule_shutdown returns.
  EXPECT_FALSE(running(before));
  EXPECT_EQ(client("status").out, "Error: the daemon is not running.\n");
  RunResult status = run({INIT_SCRIPT, "status"});
  // Exit code 3 is the LSB init-script status for a program that is not running.
  EXPECT_EQ(status.exit_code, 3) << status.out << status.err;

  // The output is not checked; the state checks below are.
  taskrun({"amule_startup"});
  std::string after = pid_of_daemon();
  EXPECT_NE(after, before);
  EXPECT_TRUE(running(after));
  expect_daemon_not_root(after);  // the init script stand-in, run as root, started it
  EXPECT_EQ(run({INIT_SCRIPT, "status"}).exit_code, 0);
  // The nickname, the connection limit, the download and the server must all survive the restart.
  EXPECT_EQ(label(client("get nickname").out, "Nickname"), "restart nick");
  EXPECT_EQ(label(client("get maxconn").out, "Max connections"), "77");
  EXPECT_NE(row_with(client("show dl").out, "c0c1c2c3"), "");
  EXPECT_NE(row_with(client("show servers").out, "10.78.0.1\t4661\tKept Server"), "");
  // A second start must report the running daemon instead of starting another.
  EXPECT_EQ(run({INIT_SCRIPT, "start"}).out, "the daemon is already running\n");
  // Removes the download and the server again, so the last case starts from the earlier state; the
  // results are not checked.
  client("cancel c0c1c2c3c4c5c6c7c8c9cacbcccdcecf");
  client("server remove 10.78.0.1:4661");
}

// Last: the daemon goes away.
class Shutdown : public RealDaemon {};

// A separate fixture defined last; without shuffling, gtest runs it after all the other cases.
TEST_F(Shutdown, StopsTheDaemon) {
  std::string pid = pid_of_daemon();
  RunResult shutdown = client("shutdown");
  EXPECT_EQ(shutdown.exit_code, 0);
  EXPECT_EQ(shutdown.out, "Status: The daemon has shut down.\n");
  bool gone = false;
  // Polls up to 100 times at 0.1 s, about 10 s in all.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !running(pid);
    if (!gone) usleep(100 * 1000);
  }
  EXPECT_TRUE(gone);
  // 2 is the not-running exit code from the error cases.
  EXPECT_EQ(client("status").exit_code, 2);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Runs after gtest has taken its own flags and before the environment is added; its result gates
  // every daemon start and every case.
  g_isolated = testing_support::isolate_network();
  testing_support::make_root_tmp();
  ::testing::AddGlobalTestEnvironment(new Daemon);
  // The environment's SetUp runs here, before the first case.
  return RUN_ALL_TESTS();
}

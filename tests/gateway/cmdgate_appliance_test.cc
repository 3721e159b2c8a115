// cmdgate with the appliance's pieces present: the audit switch and log, the launcher and
// login sessions; and many requests at once.
#include <ctype.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace gateway_test {
namespace {

using testing_support::file_exists;
using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::write_file;

// "! issued at " and the 24-character local time, e.g. "Tue Mar  5 09:07:02 2024".
bool is_block_header(const std::string& line) {
  const std::string prefix = "! issued at ";
  const std::string shape = "Aaa Aaa _9 99:99:99 9999\n";  // A upper, a lower, 9 digit, _ blank or digit
  // The line must include its newline. The prefix has 12 characters and the shape 25, so the line
  // is exactly 37; compare returns nonzero on a mismatch.
  if (line.size() != prefix.size() + shape.size() || line.compare(0, prefix.size(), prefix)) {
    return false;
  }
  for (size_t i = 0; i < shape.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[prefix.size() + i]);
    char want = shape[i];
    // Any other shape character, such as a blank, a colon or the final newline, must match itself.
    // For example, "Tue Mar  5 09:07:02 2024\n" passes, with the blank before 5 taken by _.
    bool ok = want == 'A' ? isupper(c) : want == 'a' ? islower(c) : want == '9' ? isdigit(c)
            : want == '_' ? (c == ' ' || isdigit(c)) : c == want;
    if (!ok) return false;
  }
  return true;
}

// Everything before the last slash. With no slash, rfind gives npos and substr keeps the whole
// path.
std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Splits an audit log into its blocks, each without its header; false on a bad header.
bool split_blocks(const std::string& log, std::vector<std::string>* blocks) {
  // A block runs from just after its header to the next "! issued at " or to the end of the log.
  // The function returns false when the rest has no newline or a header line is malformed. An
  // empty log returns true with no blocks. For example, "! issued at Tue Mar  5 09:07:02
  // 2024\na|js 0\n" yields the one block "a|js 0\n".
  size_t at = 0;
  while (at < log.size()) {
    size_t header_end = log.find('\n', at);
    if (header_end == std::string::npos) return false;
    if (!is_block_header(log.substr(at, header_end + 1 - at))) return false;
    size_t next = log.find("! issued at ", header_end + 1);
    if (next == std::string::npos) next = log.size();
    blocks->push_back(log.substr(header_end + 1, next - header_end - 1));
    at = next;
  }
  return true;
}

// Both log folders are created, but only the switch file turns auditing on;
// NothingWrittenWithoutTheSwitch creates the folders without it.
void switch_audit_on() {
  make_dirs(dir_of(paths::kAuditSwitch));
  make_dirs(dir_of(paths::kAuditLogFallback));
  write_file(paths::kAuditSwitch, "");
}

class AuditTest : public GatewayTest {
 protected:
  // Returns what the executor was fed, read from the stdin.txt it recorded; a response other than
  // kSuccess fails the test, but the feed is still returned.
  std::string run_batch(const std::string& query) {
    Request request;
    request.query = query;
    auto r = run(request);
    EXPECT_EQ(kSuccess, r.out);
    return recorded("stdin.txt");
  }
};

TEST_F(AuditTest, BlocksAppendedToTheDataVolumeLog) {
  switch_audit_on();
  make_dirs(dir_of(paths::kAuditLog));
  std::string fed1 = run_batch("c0=amule_status&c1=amule_show_dl&offset=10&write=1");
  std::string fed2 = run_batch("c0=amule_stop");
  // offset=10 shifts the indexes so c0 and c1 become 10 and 11, the last one is marked last, and
  // write=1 appends the write and exit lines.
  EXPECT_EQ("amule_status|js 10\namule_show_dl|js 11 last\nwrite\nexit\n", fed1);
  std::vector<std::string> blocks;
  ASSERT_TRUE(split_blocks(read_file(paths::kAuditLog), &blocks)) << read_file(paths::kAuditLog);
  // There is one block per request, in order, each identical to that request's feed, and nothing
  // reaches the fallback while the data-volume log's folder exists.
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(fed1, blocks[0]);
  EXPECT_EQ(fed2, blocks[1]);
  EXPECT_FALSE(file_exists(paths::kAuditLogFallback));
}

// The block header is the local time of the request as the web server's time zone gives it:
// the zone named by TZ (a rule or a zone file), else the system's.
TEST_F(AuditTest, BlockHeaderIsTheLocalTimeOfTheRequest) {
  switch_audit_on();
  make_dirs(dir_of(paths::kAuditLog));
  // The empty entry runs without TZ, so the system's zone applies; the others are a POSIX rule and
  // two zone files.
  const char* zones[] = {"", "UTC0", "XYZ-5:30", "America/New_York", "Asia/Kathmandu"};
  for (const char* zone : zones) {
    SCOPED_TRACE(std::string("TZ=") + zone);
    // The log is removed each round so that its first header belongs to this request.
    unlink(paths::kAuditLog);
    Request request = get("c0=amule_status");
    if (zone[0] != '\0') request.extra_env.push_back(std::string("TZ=") + zone);
    // before and after bracket the request in whole seconds; the header may match the ctime text
    // of any second in that range, which allows for a clock tick during the run.
    time_t before = time(nullptr);
    ASSERT_EQ(kSuccess, run(request).out);
    time_t after = time(nullptr);
    // The same instants in the same zone, as this test's own C library writes them.
    std::string saved = getenv("TZ") ? getenv("TZ") : "";
    bool had = getenv("TZ") != nullptr;
    // The test's own TZ, kept in saved and had, is swapped for the case's zone so ctime_r formats
    // in that zone. tzset after each change makes the C library reread TZ, and the old value is
    // restored once the expected lines are built.
    if (zone[0] != '\0') setenv("TZ", zone, 1); else unsetenv("TZ");
    tzset();
    std::vector<std::string> expected;
    for (time_t t = before; t <= after; ++t) {
      char stamp[32];
      expected.push_back(std::string("! issued at ") + ctime_r(&t, stamp));
    }
    if (had) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
    std::string log = read_file(paths::kAuditLog);
    // Takes the log's first line with its newline, matching ctime_r's text, which itself ends in a
    // newline.
    std::string header = log.substr(0, log.find('\n') + 1);
    EXPECT_NE(std::find(expected.begin(), expected.end(), header), expected.end())
        << header << "expected " << expected.front();
  }
}

TEST_F(AuditTest, FallbackWhenTheDataVolumeLogCannotBeOpened) {
  switch_audit_on();
  // With the data-volume log's folder gone that log cannot be opened, so the block must go to the
  // fallback file.
  testing_support::remove_tree(dir_of(paths::kAuditLog));
  std::string fed = run_batch("c0=amule_status");
  std::vector<std::string> blocks;
  ASSERT_TRUE(split_blocks(read_file(paths::kAuditLogFallback), &blocks));
  ASSERT_EQ(1u, blocks.size());
  // With no offset or write, the single command gets index 0 and last, and no write or exit lines
  // follow.
  EXPECT_EQ("amule_status|js 0 last\n", blocks[0]);
  EXPECT_FALSE(file_exists(paths::kAuditLog));
}

TEST_F(AuditTest, LogThatIsNotAPlainFileIsNotWritten) {
  // The fallback folder is writable by anyone: a link planted there must not make the
  // gateway append to another file.
  switch_audit_on();
  testing_support::remove_tree(dir_of(paths::kAuditLog));
  const std::string target = dir_of(paths::kAuditLogFallback) + "/audit-target";
  struct Case { const char* name; int (*plant)(const char*, const char*); };
  // symlink and link share the signature (existing path, new name), so each one plants the
  // fallback name pointing at target.
  const Case cases[] = {{"symbolic link", symlink}, {"hard link", link}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, "kept\n");
    ASSERT_EQ(0, c.plant(target.c_str(), paths::kAuditLogFallback));
    EXPECT_EQ("amule_status|js 0 last\n", run_batch("c0=amule_status"));
    // target keeps only its own line: the gateway neither followed the link nor appended through
    // the shared file, although the request still ran and fed the executor.
    EXPECT_EQ("kept\n", read_file(target));
    // The planted name is removed so that the next case can create it again.
    unlink(paths::kAuditLogFallback);
  }
  unlink(target.c_str());
}

TEST_F(AuditTest, NothingWrittenWithoutTheSwitch) {
  make_dirs(dir_of(paths::kAuditLog));
  make_dirs(dir_of(paths::kAuditLogFallback));
  write_file(paths::kAuditLog, "old\n");
  run_batch("c0=amule_status&write=1");
  // The old content survives unchanged, so nothing was appended without the switch.
  EXPECT_EQ("old\n", read_file(paths::kAuditLog));
  EXPECT_FALSE(file_exists(paths::kAuditLogFallback));
}

TEST_F(AuditTest, LineThatFailedIsLoggedAndFeedStops) {
  switch_audit_on();
  make_dirs(dir_of(paths::kAuditLog));
  unlink((dir_ + "/taskrun").c_str());  // no executor: the first write into the pipe fails
  Request request;
  request.query = "c0=a&c1=b&write=1";
  auto r = run(request);
  // The body carries the executor error. The log holds one block with only a|js 0, the line that
  // was logged before its write failed; b never reaches the log.
  EXPECT_EQ(kHeader + "Error on executing QvSH\n\n)\n", r.out);
  std::vector<std::string> blocks;
  ASSERT_TRUE(split_blocks(read_file(paths::kAuditLog), &blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ("a|js 0\n", blocks[0]);
}

class LauncherTest : public GatewayTest {
 protected:
  // Copies the program's bytes to the launcher path with mode 0755, so the gateway starts the
  // executor through whatever program is installed there.
  void install_launcher(const char* program) {
    make_dirs(dir_of(paths::kLauncher));
    write_file(paths::kLauncher, read_file(program), 0755);
  }
  testing_support::RunResult run_with(const std::string& cookie, const std::string& addr) {
    Request request;
    request.query = "c0=amule_status";
    request.cookie = cookie;
    request.remote_addr = addr;
    return run(request);
  }
};

TEST_F(LauncherTest, ExecutorStartedThroughTheLauncher) {
  install_launcher(FAKE_TASKRUN_PATH);  // records what the launcher is given
  auto r = run_with("authtok=abc", "10.0.0.1");
  EXPECT_EQ(kSuccess, r.out);
  // Because the fake is installed as the launcher, it records its own path as argv[0] and
  // ./taskrun as its argument. USER is empty and UNIQUE is the authtok value from the cookie.
  EXPECT_EQ(std::string(paths::kLauncher) + "\n./taskrun\n", recorded("argv.txt"));
  EXPECT_EQ("SERVICE=Web\nUSER=\nADDR=10.0.0.1\nUNIQUE=abc\n", recorded("env.txt"));
  EXPECT_EQ("amule_status|js 0 last\n", recorded("stdin.txt"));
}

TEST_F(LauncherTest, LauncherRunsNothingWithoutASession) {
  install_launcher(LAUNCHER_PATH);
  std::string token = create_session({"alice", "127.0.0.1"});
  // The generated token has 64 characters, so the 63-character prefix in the cases below must not
  // match.
  ASSERT_EQ(64u, token.size());
  const std::string cases[][2] = {
      {"", "127.0.0.1"},                          // no cookie
      {"authtok=" + token, "127.0.0.2"},          // another address
      {"authtok=" + token.substr(0, 63), "127.0.0.1"},
      {"xauthtok=" + token, "127.0.0.1"},         // not the session cookie
      {"authtok=" + token, ""},                   // no address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    auto r = run_with(c[0], c[1]);
    EXPECT_EQ(kHeader + "{ \"error\": \"login required\" }\n)\n", r.out);
    // Every rejected case gets the same login-required body, and the executor never starts.
    EXPECT_FALSE(executor_ran());
  }
}

TEST_F(LauncherTest, MatchedSessionGivesTheUser) {
  install_launcher(LAUNCHER_PATH);
  const std::string user(127, 'u');  // a user name is never cut
  std::string token = create_session({user, "127.0.0.1", "--lease", "600"});
  // The authtok pair sits among other cookies separated by "; ", so the lookup must pick it out by
  // name.
  auto r = run_with("theme=dark; authtok=" + token + "; lang=en", "127.0.0.1");
  EXPECT_EQ(kSuccess, r.out);
  // The executor records only ./taskrun, not the launcher's path as in
  // ExecutorStartedThroughTheLauncher.
  EXPECT_EQ("./taskrun\n", recorded("argv.txt"));
  EXPECT_EQ("SERVICE=Web\nUSER=" + user + "\nADDR=127.0.0.1\nUNIQUE=" + token + "\n",
            recorded("env.txt"));
  EXPECT_EQ("amule_status|js 0 last\n", recorded("stdin.txt"));
}

TEST_F(LauncherTest, GivenTokenAndEndedSession) {
  install_launcher(LAUNCHER_PATH);
  // --token makes the session use the given token, which is returned unchanged; after uamctl end,
  // the same cookie gets login required.
  EXPECT_EQ("Short1", create_session({"bob", "127.0.0.1", "--token", "Short1"}));
  EXPECT_EQ(kSuccess, run_with("authtok=Short1", "127.0.0.1").out);
  testing_support::RunOptions end;
  end.argv = {UAMCTL_PATH, "end", "Short1"};
  end.env = testing_support::environment_with({});
  EXPECT_EQ(0, testing_support::run_program(end).exit_code);
  EXPECT_EQ(kHeader + "{ \"error\": \"login required\" }\n)\n",
            run_with("authtok=Short1", "127.0.0.1").out);
}

TEST_F(LauncherTest, FullChainWithTheExecutor) {
  unlink((dir_ + "/taskrun").c_str());
  // The real taskrun replaces the recording fake in the request folder, so the whole chain
  // produces taskrun's own document.
  ASSERT_EQ(0, symlink(TASKRUN_PATH, (dir_ + "/taskrun").c_str()));
  // offset=3 gives the indexes 3 and 4, and neither command name is known to taskrun, so both
  // report errno 1.
  const std::string want = kHeader +
      "{ \"qvshdata3\": [ ], \"errno3\": 1, \"errmsg3\": \"Command not found\", "
      "\"qvshdata4\": [ ], \"errno4\": 1, \"errmsg4\": \"Command not found\" }\n)\n";
  Request request = get("c0=amule_bogus&c1=amule_nothing+at+all&offset=3&write=1");
  EXPECT_EQ(want, run(request).out);
  install_launcher(LAUNCHER_PATH);
  request.cookie = "authtok=" + create_session({"alice", "127.0.0.1"});
  request.remote_addr = "127.0.0.1";
  // The same request gives the same body once the real launcher and a matching session are in
  // place.
  EXPECT_EQ(want, run(request).out);
}

// The session store is written by the login program and uamctl while gateways read it; the
// gateway must honour their locks: a lookup during a write waits for it, then finds the session.
TEST_F(LauncherTest, SessionLookupWaitsForAWriterOfTheStore) {
  install_launcher(FAKE_TASKRUN_PATH);
  std::string token = create_session({"alice", "127.0.0.1"});
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(paths::kSessionStore, &writer, SQLITE_OPEN_READWRITE, nullptr));
  // BEGIN EXCLUSIVE holds the store's lock until COMMIT, so the gateway's lookup cannot read the
  // store in between.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
  Request request = get("c0=amule_status");
  request.cookie = "authtok=" + token;
  request.remote_addr = "127.0.0.1";
  pid_t pid = start_gateway(dir_, request);
  // 0.8 seconds is enough for a gateway that did not wait to finish; WNOHANG then returns 0 only
  // if it is still running.
  usleep(800 * 1000);
  int status = 0;
  EXPECT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the lookup did not wait for the writer";
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(writer);
  // After the commit the gateway has up to 20 seconds to finish, and its lookup must still find
  // the session.
  ASSERT_TRUE(wait_until(pid, time(nullptr) + 20));
  EXPECT_EQ(kSuccess, read_file(dir_ + "/response"));
  EXPECT_EQ("SERVICE=Web\nUSER=alice\nADDR=127.0.0.1\nUNIQUE=" + token + "\n", recorded("env.txt"));
}

TEST(GatewayConcurrency, SimultaneousRequestsKeepBlocksWhole) {
  // 24 gateways start together, each with 20 values of just over 4000 characters, so each feed
  // exceeds 80000 bytes.
  const int kRequests = 24, kValues = 20;
  clean_appliance_state();
  switch_audit_on();
  make_dirs(dir_of(paths::kAuditLog));
  std::vector<std::string> dirs, feeds;
  std::vector<pid_t> pids;
  for (int k = 0; k < kRequests; ++k) {
    dirs.push_back(testing_support::make_temp_dir());
    ASSERT_EQ(0, symlink(FAKE_TASKRUN_PATH, (dirs[k] + "/taskrun").c_str()));
    write_file(dirs[k] + "/mode", "slow\n");
    std::string query, feed;  // more than a pipe holds, so a run waits while holding the lock
    for (int i = 0; i < kValues; ++i) {
      // The letter depends on the request (k % 26), so any mixing of two requests' lines within a
      // block leaves that block equal to no feed.
      std::string value = "r" + std::to_string(k) + "_" + std::string(4000, 'a' + k % 26);
      query += "c" + std::to_string(i) + "=" + value + "&";
      feed += value + "|js " + std::to_string(i) + (i == kValues - 1 ? " last\n" : "\n");
    }
    feeds.push_back(feed + "write\nexit\n");
    pids.push_back(start_gateway(dirs[k], get(query + "write=1")));
  }
  time_t deadline = time(nullptr) + 60;
  for (int k = 0; k < kRequests; ++k) EXPECT_TRUE(wait_until(pids[k], deadline)) << k;
  for (int k = 0; k < kRequests; ++k) {
    EXPECT_EQ(kSuccess, read_file(dirs[k] + "/response")) << k;
    // The comparison is made with == inside EXPECT_TRUE, so a mismatch prints only the index, not
    // the long feeds.
    EXPECT_TRUE(feeds[k] == read_file(dirs[k] + "/stdin.txt")) << k;
  }
  std::vector<std::string> blocks;
  ASSERT_TRUE(split_blocks(read_file(paths::kAuditLog), &blocks));
  ASSERT_EQ(static_cast<size_t>(kRequests), blocks.size());
  // seen[k] counts the blocks equal to feed k. Each request must appear whole exactly once, in any
  // order, and the size check above rules out extra blocks.
  std::vector<int> seen(kRequests, 0);
  for (const std::string& block : blocks) {
    for (int k = 0; k < kRequests; ++k) seen[k] += block == feeds[k];
  }
  for (int k = 0; k < kRequests; ++k) EXPECT_EQ(1, seen[k]) << "request " << k;
  // Removes the temporary folders and resets the appliance state here, because a plain TEST has no
  // fixture to do it.
  for (const auto& d : dirs) testing_support::remove_tree(d);
  clean_appliance_state();
}

}  // namespace
}  // namespace gateway_test

// A real transfer between two stock amuled daemons, offline: both run in a network namespace of
// this test process with addresses of their own on its loopback interface. Daemon A shares a
// file; daemon B is driven only through taskrun, with amulecmd-ec at the client path, and
// downloads the file from A.
//
// The daemon sometimes stops reading its socket mid-transfer (seen with an upload limit set):
// when the part file has not grown for a while, both daemons are restarted and B resumes from
// its part file, the link added again giving it its source back.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "appliance_paths.h"
#include "ecclient/resident.h"
#include "tests/stub_client/stub_calls.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/real_daemon.h"

extern char** environ;

namespace {

using testing_support::RunResult;
using Clock = std::chrono::steady_clock;

// The MD5 hex of the EC password "swarm-test-pass".
const char kPasswordHash[] = "4fd157b85bfd0c3f627cd31a8b7e27ae";
const char kFileName[] = "swarm-sample.bin";
constexpr std::size_t kFileSize = 1048576 + 4321;  // about 1 MB, not a multiple of any block
constexpr int kStallSeconds = 20;     // no growth for this long: B is stuck (its first bytes
                                      // come 8-10 s after the link, then every second or two)
constexpr int kMaxRestarts = 4;       // the stall comes in about one transfer of three
constexpr int kTransferSeconds = 300;  // the whole download, restarts included

bool g_isolated = false;

struct Daemon {
  std::string name;     // nickname, also what the other side sees
  std::string address;  // its address in the namespace
  unsigned ec_port;
  std::string dir;
  pid_t pid = -1;
  Clock::time_point started;
};

RunResult run(const std::vector<std::string>& argv, int timeout = 30) {
  return testing_support::run_command(argv, {}, timeout);
}

// Loopback up, and the two daemons' addresses on it. Everything stays in this namespace.
bool isolate_network_with_addresses() {
  bool ok = testing_support::isolate_network();
  for (const char* address : {"10.77.0.1/32", "10.77.0.2/32"}) {
    ok = ok && run({"/usr/sbin/ip", "addr", "add", address, "dev", "lo"}).exit_code == 0;
  }
  return ok;
}

// EC listens on the daemon's own address (not loopback); the larger replies (statistics,
// listings) arrive compressed.
std::string client_conf(const Daemon& d) {
  return "Host=" + d.address + "\nPort=" + std::to_string(d.ec_port) + "\nPassword=" + kPasswordHash + "\n";
}

bool write_daemon_config(const Daemon& d) {
  if (run({AMULE_CONF_SCRIPT, d.dir, "--ec-port", std::to_string(d.ec_port), "--ec-hash", kPasswordHash,
           "--ed2k-port", "4662", "--address", d.address, "--nick", d.name, "--network", "kad", "--lan"})
          .exit_code != 0) {
    return false;
  }
  testing_support::write_file(d.dir + "/amulecmd.conf", client_conf(d), 0600);
  return true;
}

RunResult client(const Daemon& d, const std::string& command) {
  return run({EC_CLIENT, "--config", d.dir + "/amulecmd.conf", "-c", command});
}

// Starts the daemon and waits until it answers over EC (the first answers can be empty).
bool start_daemon(Daemon* d) {
  std::string log = d->dir + "/amuled.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Never as root: as the account its folder was given to.
  std::vector<std::string> words = testing_support::as_daemon_account();
  words.insert(words.end(), {"/usr/bin/amuled", "--config-dir=" + d->dir});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int rc = posix_spawn(&d->pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  d->started = Clock::now();
  for (int i = 0; i < 100; ++i) {
    if (client(*d, "status").exit_code == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

void stop_daemon(Daemon* d) {
  if (d->pid <= 0) return;
  kill(d->pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(d->pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (kill(d->pid, 0) == 0) {
    kill(d->pid, SIGKILL);
    waitpid(d->pid, nullptr, 0);
  }
  d->pid = -1;
}

// One Kad packet from A's address makes B count as connected, so that it contacts sources.
void poke_kad(const Daemon& from, const Daemon& to) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from.address.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(4672);
  inet_pton(AF_INET, to.address.c_str(), &target.sin_addr);
  const unsigned char packet[] = {0xE4, 0x01};
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0) {
    sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
  }
  if (fd >= 0) close(fd);
}

// taskrun with the daemon's client configuration at the client path: one document.
std::string taskrun(const Daemon& d, const std::vector<std::string>& requests) {
  testing_support::write_file(paths::kClientConf, client_conf(d), 0600);
  std::vector<std::string> argv = {TASKRUN};
  argv.insert(argv.end(), requests.begin(), requests.end());
  return run(argv).out;
}

// The process id of the resident helper that serves the daemon's client configuration (its
// peer credentials at its socket), or 0 when none answers there.
pid_t helper_pid(const Daemon& d) {
  ec::Config config;
  std::string message, socket_path, lock_path;
  if (ec::read_config((d.dir + "/amulecmd.conf").c_str(), &config, &message) != 0 ||
      !ec::resident_paths(config, false, &socket_path, &lock_path)) {
    return 0;
  }
  return testing_support::socket_peer_pid(socket_path);
}

// The record (the text between its braces) that holds `needle`, or "".
std::string record_with(const std::string& doc, const std::string& needle) {
  std::string::size_type at = doc.find(needle);
  if (at == std::string::npos) return "";
  std::string::size_type open = doc.rfind('{', at);
  std::string::size_type close = doc.find('}', at);
  return open == std::string::npos || close == std::string::npos ? "" : doc.substr(open, close - open + 1);
}

// The value of "_key" in a record, or "(missing)".
std::string field(const std::string& record, const std::string& key) {
  std::string start = "\"_" + key + "\": \"";
  std::string::size_type at = record.find(start);
  if (at == std::string::npos) return "(missing)";
  at += start.size();
  return record.substr(at, record.find('"', at) - at);
}

std::string sample_content() {
  std::string content(kFileSize, '\0');
  std::uint32_t x = 12345;
  for (char& c : content) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return content;
}

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/amuled", X_OK) != 0) GTEST_SKIP() << "amuled is not installed";
    if (!g_isolated) GTEST_SKIP() << "cannot create a private network namespace (needs root)";
    // Both daemons' folders lie inside the download area, where our client renames and deletes.
    testing_support::make_dirs(paths::kDataRoot);
    root_ = std::string(paths::kDataRoot) + "/transfer-XXXXXX";
    ASSERT_NE(mkdtemp(&root_[0]), nullptr);
    a_ = {"peer-a", "10.77.0.1", 4712, root_ + "/a", -1, Clock::now()};
    b_ = {"peer-b", "10.77.0.2", 4713, root_ + "/b", -1, Clock::now()};
    ASSERT_TRUE(write_daemon_config(a_));
    ASSERT_TRUE(write_daemon_config(b_));
    content_ = sample_content();
    testing_support::write_file(a_.dir + "/Incoming/" + kFileName, content_);
    ASSERT_TRUE(testing_support::give_to_daemon_account(root_));
    ASSERT_TRUE(start_daemon(&a_)) << testing_support::read_file(a_.dir + "/amuled.log");
    ASSERT_TRUE(start_daemon(&b_)) << testing_support::read_file(b_.dir + "/amuled.log");
    testing_support::make_dirs(std::string(APPLIANCE_ROOT) + "/usr/local/qv-pkgs/etc");
    // Beside it, then renamed over it: a resident helper of an earlier run may still be
    // executing the file there.
    testing_support::write_file(std::string(paths::kClient) + ".installing", testing_support::read_file(EC_CLIENT), 0755);
    rename((std::string(paths::kClient) + ".installing").c_str(), paths::kClient);
  }
  void TearDown() override {
    stop_daemon(&b_);
    stop_daemon(&a_);
    if (IsSkipped()) return;
    stub_client::install();
    unlink(paths::kClientConf);
    if (!HasFailure()) testing_support::remove_tree(root_);
  }

  // A's hash of the shared file, once A has hashed it.
  std::string shared_hash() {
    for (int i = 0; i < 100; ++i) {
      std::string record = record_with(taskrun(a_, {"amule_show_shared"}), kFileName);
      if (!record.empty()) return field(record, "hash");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
  }

  // The link, once B is past its start-up (a link added too early loses its source). After a
  // restart B has resumed the download from its part file, but without its source: the link is
  // told as known, and its source is passed on all the same.
  void add_link(bool again = false) {
    auto settled = b_.started + std::chrono::seconds(6);
    std::this_thread::sleep_until(settled);
    std::string doc = taskrun(b_, {"amule_add_ed2k " + link_});
    std::string status = field(record_with(doc, "_status"), "status");
    if (again && status == "Error: the 1st link is already in the download list or shared.") status = "OK";
    EXPECT_EQ(status, "OK") << doc;
    poke_kad(a_, b_);
  }

  // The known fault: B stops reading mid-transfer; a restart of B, resuming from its part
  // file, cures it, but the sender may keep the stuck upload for a while and not serve the new
  // B at once (seen when B alone was restarted mid-transfer), so both are restarted.
  void recover() {
    ++restarts_;
    RecordProperty("restarts", restarts_);
    std::printf("B made no progress for %d s (%zu partial sizes seen): restarting both daemons\n",
                kStallSeconds, progress_seen_);
    std::fflush(stdout);
    stop_daemon(&b_);
    stop_daemon(&a_);
    ASSERT_TRUE(start_daemon(&a_)) << testing_support::read_file(a_.dir + "/amuled.log");
    ASSERT_EQ(shared_hash().size(), 32u) << "A does not share the file again";
    ASSERT_TRUE(start_daemon(&b_)) << testing_support::read_file(b_.dir + "/amuled.log");
    add_link(true);
  }

  // While A uploads to B, A's upload list and the upload's details name B.
  void check_upload_on_a() {
    std::string record = record_with(taskrun(a_, {"amule_show_ul"}), "\"_client_name\": \"peer-b\"");
    if (record.empty()) return;
    EXPECT_EQ(field(record, "filename"), kFileName) << record;
    std::string info = taskrun(a_, {"amule_info_ul " + field(record, "client_hash")});
    if (info.find("\"_Client_name\": \" peer-b\"") == std::string::npos) return;  // finished meanwhile
    upload_seen_ = true;
  }

  void rename_cancel_and_list(const std::string& hash);

  // True while the daemon process runs and answers.
  static bool daemon_runs(Daemon* d) {
    if (d->pid <= 0 || waitpid(d->pid, nullptr, WNOHANG) != 0) return false;
    return client(*d, "status").exit_code == 0;
  }

  std::string root_, content_, link_;
  Daemon a_, b_;
  int restarts_ = 0;
  std::size_t progress_seen_ = 0;
  bool upload_seen_ = false;
};

TEST_F(Transfer, DownloadsAFileFromAnotherDaemonThroughTaskrun) {
  std::string hash = shared_hash();
  ASSERT_EQ(hash.size(), 32u) << "A never listed the shared file";
  link_ = std::string("ed2k://|file|") + kFileName + "|" + std::to_string(kFileSize) + "|" + hash +
          "|/|sources," + a_.address + ":4662|/";
  add_link();

  std::vector<unsigned long long> progress;  // every distinct partial size B reported
  unsigned long long last_done = 0;          // growth is counted from the last size seen: a
                                             // restarted B may resume below its old size
  auto deadline = Clock::now() + std::chrono::seconds(kTransferSeconds);
  auto last_growth = Clock::now();
  bool complete = false;
  while (!complete && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string doc = taskrun(b_, {"amule_show_dl", "amule_show_shared"});
    std::string::size_type split = doc.find("\"qvshdata1\"");
    ASSERT_NE(split, std::string::npos) << doc;
    // Finished: the download has left the download list and its file is shared.
    std::string row = record_with(doc.substr(0, split), hash);
    complete = row.empty() && !record_with(doc.substr(split), hash).empty();
    if (complete) break;
    ASSERT_FALSE(row.empty()) << "B lost the download: " << doc;
    unsigned long long done = std::stoull(field(row, "donesize"));
    ASSERT_EQ(field(row, "filesize"), std::to_string(kFileSize)) << row;
    if (done > 0 && done < kFileSize && (progress.empty() || done > progress.back())) progress.push_back(done);
    if (done > last_done) last_growth = Clock::now();
    last_done = done;
    if (!upload_seen_ && !complete) check_upload_on_a();
    progress_seen_ = progress.size();
    if (!complete && Clock::now() - last_growth > std::chrono::seconds(kStallSeconds)) {
      ASSERT_LT(restarts_, kMaxRestarts) << "no progress even after restarting both daemons " << restarts_ << " times";
      recover();
      last_growth = Clock::now();
    }
  }
  ASSERT_TRUE(complete) << "not finished in " << kTransferSeconds << " s; " << progress.size()
                        << " partial sizes seen, " << restarts_ << " restarts";
  EXPECT_GE(progress.size(), 2u) << "the listing never showed the download advancing";
  EXPECT_TRUE(upload_seen_) << "A's upload list never showed B";

  std::string received = b_.dir + "/Incoming/" + kFileName;
  for (int i = 0; i < 50 && !testing_support::file_exists(received); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(testing_support::read_file(received) == content_) << "the received bytes differ";

  std::string stats = taskrun(b_, {"amule_statistics"});  // several KiB: a compressed reply
  EXPECT_NE(stats.find("\"_Uptime\": "), std::string::npos) << stats;
  EXPECT_NE(stats.find("Number_of_Shared_Files\": \" 1\\n\""), std::string::npos) << stats;

  rename_cancel_and_list(hash);
}

// A download finished in the daemon's session is renamed (the daemon asserts and closes the
// connection, but renames), refused a cancel by us, cancelled by the daemon's own client
// (which deletes it and leaves the daemon holding the deleted download), then listed every
// way, through the resident helper's kept connection and on a connection of its own: the
// daemon stays up throughout, keeps the helper's connection open, and the client tells what
// happened.
void Transfer::rename_cancel_and_list(const std::string& hash) {
  const std::string kNewName = "renamed sample.bin";
  std::string doc = taskrun(b_, {"amule_filename_set " + hash + " " + kNewName, "amule_show_dl", "amule_show_shared"});
  EXPECT_EQ(field(record_with(doc, "_status"), "status"), "OK") << doc;
  std::string::size_type shared = doc.find("\"qvshdata2\"");
  ASSERT_NE(shared, std::string::npos) << doc;
  EXPECT_EQ(doc.substr(0, shared).find("\"_hash\": \"" + hash), std::string::npos) << "a finished download is shared, not downloading: " << doc;
  std::string record = record_with(doc.substr(shared), hash);
  EXPECT_EQ(field(record, "filename"), kNewName) << doc;
  EXPECT_EQ(field(record, "filesize"), std::to_string(kFileSize)) << doc;
  EXPECT_TRUE(daemon_runs(&b_)) << testing_support::read_file(b_.dir + "/amuled.log");

  doc = taskrun(b_, {"amule_download_cancel " + hash});
  EXPECT_NE(doc.find("this download has finished and its file is shared"), std::string::npos) << doc;
  EXPECT_TRUE(testing_support::file_exists(b_.dir + "/Incoming/" + kNewName)) << "our cancel deleted the file";

  if (access("/usr/bin/amulecmd", X_OK) == 0) {
    // The daemon now and then closes the stock client's new connection before its login is
    // answered (it logs the client, then the close); the stock client then says so and
    // cancels nothing, and is asked again.
    RunResult stock;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
      stock = run({"/usr/bin/amulecmd", "-h", b_.address, "-p", std::to_string(b_.ec_port), "-P", "swarm-test-pass",
                   "-c", "cancel " + hash});
      if (stock.out.find("Connection Failed") == std::string::npos) break;
    }
    EXPECT_NE(stock.out.find("successful"), std::string::npos) << stock.out << stock.err;
  }
  pid_t helper = 0;  // a run that found none started one
  for (int i = 0; i < 50 && helper == 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    helper = daemon_runs(&b_) ? helper_pid(b_) : 0;
  }
  ASSERT_NE(helper, 0) << "no resident helper serves B";
  for (const std::string& command : std::vector<std::string>{"amule_show_dl", "amule_show_dl_complete", "amule_show_dl_incomplete",
                                     "amule_show_shared", "amule_info_dl " + hash, "amule_filename_get sample",
                                     "amule_show_server", "amule_clear_completed", "amule_show_dl"}) {
    doc = taskrun(b_, {command});
    EXPECT_NE(doc.find("\"errno0\": 0"), std::string::npos) << command << ": " << doc;
    ASSERT_TRUE(daemon_runs(&b_)) << "the daemon stopped after " << command << "\n"
                                  << testing_support::read_file(b_.dir + "/amuled.log");
    EXPECT_EQ(helper_pid(b_), helper) << "the daemon closed the helper's connection at " << command;
  }
  RunResult kept = client(b_, "show dl");
  RunResult direct = run({EC_CLIENT, "--direct", "--config", b_.dir + "/amulecmd.conf", "-c", "show dl"});
  EXPECT_EQ(direct.exit_code, 0) << direct.out;
  EXPECT_EQ(kept.out, direct.out) << "the helper lists otherwise than a connection of its own";
  EXPECT_TRUE(daemon_runs(&b_)) << testing_support::read_file(b_.dir + "/amuled.log");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_isolated = isolate_network_with_addresses();
  testing_support::make_root_tmp();
  return RUN_ALL_TESTS();
}

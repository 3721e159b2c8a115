// What counts as a trusted file in a world-writable folder, and locks waited for a bounded
// time.
#include "checkedfile/checked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace checked_file {
namespace {

// A uid handed to a planted file with chown; only root may do that, so the case using it is
// skipped otherwise.
constexpr uid_t kOtherUser = 65534;

// Gives each test a fresh folder under /tmp, removed with everything in it afterwards, plus
// helpers that write and read files there without any checks.
class CheckedFile : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/checked_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const char* name) const { return dir_ + "/" + name; }
  void write(const std::string& file, const std::string& content) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  // Returns the empty string when the file cannot be opened.
  std::string read(const std::string& file) {
    std::string content;
    int fd = open(file.c_str(), O_RDONLY);
    char buffer[256];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, n);
    if (fd >= 0) close(fd);
    return content;
  }

  std::string dir_;
};

// Elapsed time of run in seconds, from the steady clock so clock changes cannot skew it.
double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each case plants something at the path "planted" (and maybe a target beside it); a
// trusted file opens, anything else is refused without touching the target.
TEST_F(CheckedFile, OnlyASingleNamedRegularFileOfThisUserOrRootIsTrusted) {
  struct Case {
    const char* what;
    std::function<void(CheckedFile*)> plant;
    bool trusted;
  };
  const Case cases[] = {
      {"own file", [](CheckedFile* t) { t->write(t->path("planted"), "old"); }, true},
      {"symbolic link to own file",
       [](CheckedFile* t) { ASSERT_EQ(symlink(t->path("target").c_str(), t->path("planted").c_str()), 0); },
       false},
      {"hard link to own file",
       [](CheckedFile* t) { ASSERT_EQ(link(t->path("target").c_str(), t->path("planted").c_str()), 0); },
       false},
      {"FIFO", [](CheckedFile* t) { ASSERT_EQ(mkfifo(t->path("planted").c_str(), 0666), 0); }, false},
      {"folder", [](CheckedFile* t) { ASSERT_EQ(mkdir(t->path("planted").c_str(), 0777), 0); }, false},
      {"file of another user",
       [](CheckedFile* t) {
         t->write(t->path("planted"), "old");
         ASSERT_EQ(chown(t->path("planted").c_str(), kOtherUser, kOtherUser), 0);
       },
       false},
  };
  // Read-only, creating write and creating append: every access mode must refuse a planted file
  // alike.
  const int kFlags[] = {O_RDONLY, O_WRONLY | O_CREAT, O_RDWR | O_APPEND | O_CREAT};
  for (const Case& c : cases) {
    if (geteuid() != 0 && std::string(c.what) == "file of another user") continue;
    for (int flags : kFlags) {
      // Clears what the previous round planted: unlink removes files, links and FIFOs, rmdir the
      // folder.
      unlink(path("planted").c_str());
      rmdir(path("planted").c_str());
      // The target is rewritten each round so the final check sees any change made in this round.
      write(path("target"), "precious");
      c.plant(this);
      int fd = open_trusted(path("planted").c_str(), flags, 0600);
      EXPECT_EQ(fd >= 0, c.trusted) << c.what << " flags " << flags;
      if (fd >= 0) {
        // open_trusted opens with O_NONBLOCK and must have cleared it again.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.what;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.what;
        close(fd);
      }
      EXPECT_EQ(trusted_file_exists(path("planted").c_str()), c.trusted) << c.what;
      // Whatever was planted, the target keeps its content.
      EXPECT_EQ(read(path("target")), "precious") << c.what;
    }
  }
}

TEST_F(CheckedFile, MissingFile) {
  const std::string file = path("missing");
  EXPECT_EQ(open_trusted(file.c_str(), O_RDONLY, 0), -1);
  // A missing file keeps open's ENOENT rather than EPERM.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(trusted_file_exists(file.c_str()));
  std::string content = "stale";
  // No file reads as 0, success with nothing, and clears the stale content.
  EXPECT_EQ(read_state_file(file.c_str(), &content, 100), 0);
  EXPECT_EQ(content, "");
  int fd = open_trusted(file.c_str(), O_WRONLY | O_CREAT, 0600);  // made anew: trusted
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(trusted_file_exists(file.c_str()));
}

TEST_F(CheckedFile, StateFileReplacedWholeOrNotAtAll) {
  const std::string file = path("state");
  EXPECT_EQ(write_state_file(file.c_str(), "a longer first content", 0600, true), 0);
  // The shorter second content proves the file is truncated, not overwritten in place.
  EXPECT_EQ(write_state_file(file.c_str(), "short", 0600, false), 0);
  std::string content;
  // A limit equal to the size still reads; one byte less fails and empties content.
  EXPECT_EQ(read_state_file(file.c_str(), &content, 5), 1);
  EXPECT_EQ(content, "short");
  EXPECT_EQ(read_state_file(file.c_str(), &content, 4), -1);  // more than allowed
  EXPECT_EQ(content, "");

  write(path("target"), "precious");
  unlink(file.c_str());
  // A hard link gives the file a second name, so st_nlink is 2 and both calls refuse it.
  ASSERT_EQ(link(path("target").c_str(), file.c_str()), 0);
  EXPECT_EQ(write_state_file(file.c_str(), "x", 0600, true), -1);
  EXPECT_EQ(read_state_file(file.c_str(), &content, 100), -1);
  // The refused write left the linked target intact.
  EXPECT_EQ(read(path("target")), "precious");
}

// Another holder's lock is waited for, but only as long as allowed.
TEST_F(CheckedFile, LocksAreWaitedForABoundedTime) {
  const std::string file = path("locked");
  write(file, "x");
  int holder = open(file.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  // An open-file-description lock conflicts with this process's own record locks too.
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &region), 0);
  // flock locks are separate from fcntl locks, so the holder takes both kinds.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  int fd = open_trusted(file.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // A read lock conflicts with the held write lock as much as a write lock does.
  for (short type : {F_RDLCK, F_WRLCK}) {
    double waited = seconds_of([&] { EXPECT_EQ(lock_whole_file(fd, type, 300), -1); });
    // At least the 300 ms asked for, and far less than an unbounded wait.
    EXPECT_GE(waited, 0.3);
    EXPECT_LT(waited, 5.0);
  }
  double waited = seconds_of([&] { EXPECT_EQ(flock_exclusive(fd, 300), -1); });
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(waited, 5.0);

  // Released while another waits: the waiter gets it.
  std::thread release([&] {
    // The release comes about 200 ms into the waits below, well inside their 10000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    region.l_type = F_UNLCK;
    fcntl(holder, F_OFD_SETLK, &region);
    flock(holder, LOCK_UN);
  });
  // Retrying with backoff, the wait ends soon after the release instead of running to its limit.
  EXPECT_EQ(lock_whole_file(fd, F_WRLCK, 10000), 0);
  EXPECT_EQ(flock_exclusive(fd, 10000), 0);
  release.join();
  close(fd);
  close(holder);
}

}  // namespace
}  // namespace checked_file

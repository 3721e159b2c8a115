#include "gateway/command_feed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "appliance_paths.h"

namespace {

TEST(RequestLine, Formats) {
  const std::string longest(gateway::kValueLimit, 'v');
  struct Case { std::string value; int index; bool last; std::string want; };
  const Case cases[] = {
      {"amule_status", 0, false, "amule_status|js 0\n"},
      {"amule_show_dl", 1, true, "amule_show_dl|js 1 last\n"},
      {"amule_status", -3, false, "amule_status|js -3\n"},
      {"a|b", 7, true, "a|b|js 7 last\n"},
      {"", 0, true, "|js 0 last\n"},
      // A whole value of the longest length, with the longest index, still fits.
      {longest, INT_MIN, true, longest + "|js -2147483648 last\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.substr(0, 40));
    char line[gateway::kLineSize];
    int length = gateway::format_request_line(line, sizeof line, c.value.c_str(), c.index, c.last);
    ASSERT_GE(length, 0);
    EXPECT_EQ(c.want, std::string(line, static_cast<size_t>(length)));
  }
}

TEST(RequestLine, RefusesWhatDoesNotFit) {
  char line[16];
  EXPECT_EQ(-1, gateway::format_request_line(line, sizeof line, "amule_status", 10, true));
}

// The audit log's fallback lies in /tmp, where any local user may plant a file or hold its
// lock. The switch is on and the data-volume log cannot be opened, so the fallback is used.
class AuditLog : public ::testing::Test {
 public:
  void SetUp() override {
    if (std::string(APPLIANCE_ROOT).empty()) GTEST_SKIP() << "needs a test appliance root";
    run("mkdir -p \"$(dirname '" + std::string(paths::kAuditSwitch) + "')\" \"$(dirname '" +
        paths::kAuditLogFallback + "')\"; rm -rf \"$(dirname '" + paths::kAuditLog + "')\"");
    write(paths::kAuditSwitch, "");
    unlink(paths::kAuditLogFallback);
  }
  void TearDown() override {
    if (std::string(APPLIANCE_ROOT).empty()) return;
    unlink(paths::kAuditSwitch);
    unlink(paths::kAuditLogFallback);
    unlink(kTarget.c_str());
  }
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static void write(const char* path, const std::string& content) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  static std::string read(const char* path) {
    std::string content;
    char buffer[512];
    int fd = open(path, O_RDONLY);
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, n);
    if (fd >= 0) close(fd);
    return content;
  }
  const std::string kTarget = APPLIANCE_ROOT "/precious";
};

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// A planted fallback counts as a log that cannot be opened: auditing is off at once and
// nothing is written through it.
TEST_F(AuditLog, PlantedFallbackIsNotWritten) {
  struct Case {
    const char* what;
    int (*plant)(const char* log, const char* target);
  };
  const Case cases[] = {
      {"hard link", [](const char* log, const char* target) { return link(target, log); }},
      {"symbolic link", [](const char* log, const char* target) { return symlink(target, log); }},
      {"another user's file",
       [](const char* log, const char*) {
         write(log, "precious");
         return chown(log, 65534, 65534);
       }},
      {"FIFO", [](const char* log, const char*) { return mkfifo(log, 0666); }},
  };
  for (const Case& c : cases) {
    if (geteuid() != 0 && std::string(c.what) == "another user's file") continue;
    SCOPED_TRACE(c.what);
    write(kTarget.c_str(), "precious");
    unlink(paths::kAuditLogFallback);
    ASSERT_EQ(c.plant(paths::kAuditLogFallback, kTarget.c_str()), 0);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(gateway::audit_open(), -1);
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(read(kTarget.c_str()), "precious");
  }
}

// Another holder of the log's lock is waited for a few seconds, not for ever; the block is
// then written all the same.
TEST_F(AuditLog, HeldLockIsWaitedForABoundedTime) {
  write(paths::kAuditLogFallback, "earlier block\n");
  int holder = open(paths::kAuditLogFallback, O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int fd = gateway::audit_open();
  double waited = seconds_since(start);
  ASSERT_GE(fd, 0);
  EXPECT_GE(waited, limits::kLockWaitSeconds - 0.5);
  EXPECT_LT(waited, limits::kLockWaitSeconds + 10.0);
  close(fd);
  close(holder);
  EXPECT_EQ(read(paths::kAuditLogFallback).rfind("earlier block\n! issued at ", 0), 0u);
}

}  // namespace

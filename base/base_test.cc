// The shared system helpers: full writes through interruptions, pauses that outlast
// signals, the back-off sequence, descriptors from a given number up, the cores a process
// may use, and ASCII text.
#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each SIGUSR1 delivery adds one here; the tests check it so that a pass cannot come from a run in
// which no call was ever interrupted.
std::atomic<int> g_signals{0};
void count_signal(int) { ++g_signals; }

// SIGUSR1 interrupts blocking calls of this process (no SA_RESTART) while it lives.
class Interrupting : public ::testing::Test {
 protected:
  // sa_flags stays 0, so SA_RESTART is off and a blocked write or sleep returns EINTR, which is
  // the case the helpers under test must resume from; the old action is saved for TearDown.
  void SetUp() override {
    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved_), 0);
    g_signals = 0;
  }
  void TearDown() override { sigaction(SIGUSR1, &saved_, nullptr); }

  struct sigaction saved_ = {};
};

// Letters step by 7 modulo 26 (indices 0, 1, 2 give 'a', 'h', 'o'), so a lost, repeated or
// misplaced chunk makes the received text differ from the payload.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

TEST_F(Interrupting, WriteAllGoesOnAfterPartialWritesAndInterruptions) {
  // 4 << 20 is 4 MiB, far more than a pipe holds, so base_write_all must block and go on after
  // partial writes.
  const std::string payload = pattern(4 << 20);  // many pipe buffers
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pthread_t writer = pthread_self();
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<size_t>(n));
      // Reads are at most 4096 bytes, so this is true about once after each 64 KiB boundary; it
      // interrupts the writing thread while it is still writing.
      if (received.size() % 65536 < 4096) pthread_kill(writer, SIGUSR1);
    }
  });
  EXPECT_EQ(base_write_all(fds[1], payload.data(), payload.size()), 0);
  // Closing the write end gives the reader end-of-file, so its loop ends and join returns.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_GT(g_signals.load(), 0);
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints only the two sizes instead of 4 MiB
  // strings.
  EXPECT_TRUE(received == payload) << "received " << received.size() << " of " << payload.size() << " bytes";
}

TEST(WriteAll, FailuresAreReportedWithTheirError) {
  // With SIGPIPE ignored, writing to a pipe with no reader returns EPIPE instead of ending the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  // Descriptor 1000 is taken to be unopened in the test process, which gives EBADF.
  const Case cases[] = {
      {"reader gone", fds[1], EPIPE},
      {"no such descriptor", 1000, EBADF},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(base_write_all(c.fd, "x", 1), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_EQ(base_write_all(1000, "", 0), 0) << "nothing to write never touches the descriptor";
  close(fds[1]);
}

// The millisecond read lies between two microsecond reads; if both come from one clock, before /
// 1000 <= ms <= after / 1000 (5000999 us is 5000 ms).
TEST(Clock, MillisecondsAndMicrosecondsReadTheSameClock) {
  int64_t before = base_monotonic_us();
  int64_t ms = base_monotonic_ms();
  int64_t after = base_monotonic_us();
  EXPECT_LE(before / 1000, ms);
  EXPECT_LE(ms, after / 1000);
}

TEST_F(Interrupting, PauseOutlastsSignals) {
  pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    // A signal every 5 ms interrupts the 100 ms pause many times; slept >= 100000 shows that no
    // interruption cut it short.
    while (!done) {
      pthread_kill(sleeper, SIGUSR1);
      usleep(5000);
    }
  });
  int64_t start = base_monotonic_us();
  base_pause_us(100000);
  int64_t slept = base_monotonic_us() - start;
  done = true;
  interrupter.join();
  EXPECT_GT(g_signals.load(), 1);
  EXPECT_GE(slept, 100000);
}

TEST(Backoff, DoublesFromTheFirstPauseUpToTheLongest) {
  struct Case {
    int64_t first, longest;
    std::vector<int64_t> want;
  };
  // Traced for the second case: 200 doubles up to 12800, then 25600 is held to 20000. A first
  // pause above the longest is held to the longest. In the last case, doubling INT64_MAX / 2 + 1
  // would pass INT64_MAX, so the pause must stop at INT64_MAX.
  const Case cases[] = {
      {100, 20000, {100, 200, 400, 800, 1600, 3200, 6400, 12800, 20000, 20000}},
      {200, 20000, {200, 400, 800, 1600, 3200, 6400, 12800, 20000, 20000}},  // never past the longest
      {5000, 5000, {5000, 5000}},
      {30000, 20000, {20000, 20000}},
      {INT64_MAX / 2 + 1, INT64_MAX, {INT64_MAX / 2 + 1, INT64_MAX, INT64_MAX}},  // no overflow
  };
  for (const Case& c : cases) {
    base_backoff backoff;
    base_backoff_start(&backoff, c.first, c.longest);
    std::vector<int64_t> got;
    for (size_t i = 0; i < c.want.size(); ++i) got.push_back(base_backoff_next(&backoff));
    EXPECT_EQ(got, c.want) << c.first << " up to " << c.longest;
  }
}

// Each pause is 10 s, but the time left is 1000 us, 0 and -5; under 5 s in total means each wait
// was cut to the time left, with no pause for zero or less.
TEST(Backoff, WaitIsCutShortByTheTimeLeft) {
  base_backoff backoff;
  base_backoff_start(&backoff, 10000000, 10000000);  // 10 s
  int64_t start = base_monotonic_us();
  base_backoff_wait(&backoff, 1000);
  base_backoff_wait(&backoff, 0);
  base_backoff_wait(&backoff, -5);
  EXPECT_LT(base_monotonic_us() - start, 5000000);
}

// Descriptors at kBelow and from kLowest up; the test process has none of its own there.
class Descriptors : public ::testing::Test {
 protected:
  // 257 sits well above 201, so descriptors past a gap must be found as well; 190 is just below
  // the lowest and must stay untouched.
  static constexpr int kBelow = 190, kLowest = 200;
  void SetUp() override {
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    for (int at : {kBelow, kLowest, kLowest + 1, kLowest + 57}) {
      ASSERT_EQ(dup2(fd, at), at);
      opened_.push_back(at);
    }
    close(fd);
  }
  void TearDown() override {
    for (int fd : opened_) close(fd);
  }
  // F_GETFD gives the descriptor flags, or -1 with errno EBADF once the descriptor is closed.
  static int flags(int fd) { return fcntl(fd, F_GETFD); }

  std::vector<int> opened_;
};

TEST_F(Descriptors, CloexecFromMarksOnlyThoseFromTheLowestUp) {
  base_cloexec_from(kLowest);
  EXPECT_EQ(flags(kBelow) & FD_CLOEXEC, 0);
  for (int fd : {kLowest, kLowest + 1, kLowest + 57}) EXPECT_NE(flags(fd) & FD_CLOEXEC, 0) << fd;
}

TEST_F(Descriptors, CloseFromClosesOnlyThoseFromTheLowestUp) {
  base_close_from(kLowest);
  EXPECT_GE(flags(kBelow), 0);
  for (int fd : {kLowest, kLowest + 1, kLowest + 57}) {
    errno = 0;
    EXPECT_EQ(flags(fd), -1) << fd;
    EXPECT_EQ(errno, EBADF) << fd;
  }
}

// Kept to one core: exactly the one it runs on. Every core again: those of the system's first
// process, not the one it was kept to. In a child, so that this process keeps its own cores.
TEST(Cores, OneCoreForARequestAndTheSystemsCoresForWhatOutlivesIt) {
  // The cores of process 1 are read before the fork, as the set that base_allow_every_core must
  // restore.
  cpu_set_t first;
  ASSERT_EQ(sched_getaffinity(1, sizeof first, &first), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    base_keep_to_this_core();
    cpu_set_t kept;
    int core = sched_getcpu();
    // sched_getcpu is read after the call, so the single core left must be the one the child now
    // runs on.
    bool one = sched_getaffinity(0, sizeof kept, &kept) == 0 && CPU_COUNT(&kept) == 1 && CPU_ISSET(core, &kept);
    base_allow_every_core();
    cpu_set_t every;
    bool again = sched_getaffinity(0, sizeof every, &every) == 0 && CPU_EQUAL(&every, &first);
    // Bit 1 reports the one-core check and bit 2 the restore check; _exit leaves the child without
    // running the test framework's exit handling.
    _exit((one ? 0 : 1) | (again ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "kept to more than the core it runs on";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "not given the first process's cores again";
}

TEST(Text, LowerTouchesOnlyAsciiCapitals) {
  const struct {
    std::string input, want;
  } cases[] = {
      {"MiXeD Case 123", "mixed case 123"},
      {"@[`{AZ", "@[`{az"},  // the neighbours of A-Z stay
      {"\xC3\x84\xD0\x96", "\xC3\x84\xD0\x96"},  // bytes of other scripts stay
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  // The embedded NUL case shows that the length is used, not a terminator, so bytes after a NUL
  // are lowered too.
  for (const auto& c : cases) EXPECT_EQ(base::lower(c.input), c.want) << c.input;
}

TEST(Text, TrimTakesOffBlanksAtBothEnds) {
  const struct {
    std::string input;
    const char* blanks;
    std::string want;
  } cases[] = {
      {" \t a b \r\n", BASE_BLANKS, "a b"},
      {"a", BASE_BLANKS, "a"},
      {" \t\r\n", BASE_BLANKS, ""},
      {"", BASE_BLANKS, ""},
      {"\v\fa\f", BASE_BLANKS, "\v\fa\f"},  // only the four blanks
      {std::string("\0a\0", 3), BASE_BLANKS, std::string("\0a\0", 3)},  // a NUL is no blank
      {" \ta\t ", " ", "\ta\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::trim(c.input, c.blanks), c.want) << c.input;

  const char* text = "  ab  ";
  size_t size = 6;
  // NULL blanks through the C call fall back to BASE_BLANKS.
  base_trim(&text, &size, nullptr);
  EXPECT_EQ(std::string(text, size), "ab");
}

TEST(Text, ParseWholeTakesDigitsOnlyWithinTheirCapAndRange) {
  const struct {
    std::string input;
    size_t most_digits;
    uint64_t min, max;
    bool ok;
    uint64_t want;
  } cases[] = {
      {"0", 9, 0, 65535, true, 0},
      {"65535", 9, 0, 65535, true, 65535},
      {"65536", 9, 0, 65535, false, 0},
      {"007", 9, 1, 10, true, 7},
      {"0000000007", 9, 1, 10, false, 0},  // ten digits past a cap of nine
      {"", 9, 0, 10, false, 0},
      {"-1", 9, 0, 10, false, 0},
      {"+1", 9, 0, 10, false, 0},
      {" 1", 9, 0, 10, false, 0},
      {"1 ", 9, 0, 10, false, 0},
      {"1e3", 9, 0, 10000, false, 0},
      {std::string("1\0", 2), 9, 0, 10, false, 0},
      {"0", 9, 1, 10, false, 0},
      {"18446744073709551615", 99, 0, UINT64_MAX, false, 0},  // 20 digits: never read
      {"9999999999999999999", 99, 0, UINT64_MAX, true, 9999999999999999999ull},
  };
  for (const auto& c : cases) {
    // 42 is a marker: on a rejection the value must still be 42, showing *value was left
    // untouched.
    uint64_t value = 42;
    // Traced: "007" has 3 digits within the cap of 9 and 7 lies in 1..10, so it is accepted.
    // "0000000007" has 10 digits and is rejected before its value matters. The 20-digit UINT64_MAX
    // is rejected because at most 19 digits are read, whatever most_digits says.
    int ok = base_parse_whole(c.input.data(), c.input.size(), c.most_digits, c.min, c.max, &value);
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.input;
    EXPECT_EQ(value, c.ok ? c.want : 42u) << c.input;
  }
}

}  // namespace

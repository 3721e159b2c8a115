#include "checkedfile/checked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "appliance_paths.h"
#include "base/base.h"

namespace checked_file {
namespace {

// Retries of a lock start after this pause, which doubles up to the longest one.
constexpr long kFirstPauseUs = 200;
constexpr long kLongestPauseUs = 20000;

bool busy(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK || error == EINTR; }

// Calls try_lock until it succeeds, fails for another reason than a busy lock, or wait_ms
// have passed. No signal is involved, so nothing else in the process is disturbed.
template <typename TryLock>
int retry_lock(long wait_ms, TryLock try_lock) {
  const long long deadline = base_monotonic_us() + wait_ms * 1000LL;
  base_backoff backoff;
  base_backoff_start(&backoff, kFirstPauseUs, kLongestPauseUs);
  for (;;) {
    if (try_lock() == 0) return 0;
    if (!busy(errno)) return -1;
    long long left = deadline - base_monotonic_us();
    if (left <= 0) {
      errno = EAGAIN;
      return -1;
    }
    base_backoff_wait(&backoff, left);
  }
}

int set_whole_file_lock(int fd, short type) {
  struct flock region;
  std::memset(&region, 0, sizeof region);
  region.l_type = type;
  region.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &region);
}

}  // namespace

bool trusted(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         (info.st_uid == geteuid() || info.st_uid == 0);
}

int open_trusted(const char* path, int flags, mode_t mode) {
  // O_NONBLOCK: opening a FIFO planted at the path must not wait for its other end.
  int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info;
  bool usable = fstat(fd, &info) == 0 && trusted(info) &&
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  if (!usable) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool trusted_file_exists(const char* path) {
  // O_PATH opens nothing for reading or writing: no FIFO to wait on, no device touched.
  int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && trusted(info);
  close(fd);
  return ok;
}

int lock_whole_file(int fd, short type, long wait_ms) {
  return retry_lock(wait_ms, [fd, type] { return set_whole_file_lock(fd, type); });
}

void unlock_whole_file(int fd) { set_whole_file_lock(fd, F_UNLCK); }

int flock_exclusive(int fd, long wait_ms) {
  return retry_lock(wait_ms, [fd] { return flock(fd, LOCK_EX | LOCK_NB); });
}

long lock_wait_ms() { return limits::kLockWaitSeconds * 1000L; }

int open_state_file(const char* path, int flags, mode_t mode) {
  int fd = open_trusted(path, flags, mode);
  if (fd < 0) return -1;
  short type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  if (lock_whole_file(fd, type, lock_wait_ms()) != 0) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

void close_state_file(int fd) {
  unlock_whole_file(fd);
  close(fd);
}

int read_state_file(const char* path, std::string* content, std::size_t max_bytes) {
  content->clear();
  int fd = open_state_file(path, O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  char buffer[4096];
  int result = 1;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) result = -1;
      break;
    }
    if (static_cast<std::size_t>(n) > max_bytes - content->size()) {
      result = -1;
      break;
    }
    content->append(buffer, static_cast<std::size_t>(n));
  }
  close_state_file(fd);
  if (result < 0) content->clear();
  return result;
}

int write_state_file(const char* path, const std::string& content, mode_t mode, bool sync) {
  int fd = open_state_file(path, O_WRONLY | O_CREAT | (sync ? O_SYNC : 0), mode);
  if (fd < 0) return -1;
  int result = ftruncate(fd, 0) == 0 && base_write_all(fd, content.data(), content.size()) == 0 ? 0 : 1;
  if (sync && fsync(fd) != 0) result = 1;
  close_state_file(fd);
  return result;
}

}  // namespace checked_file

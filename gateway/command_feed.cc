#include "gateway/command_feed.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "appliance_paths.h"
#include "base/base.h"
#include "checkedfile/checked_file.h"

namespace gateway {
namespace {

const int kLogMode = 0644;

// Opens the log for appending. Only a trusted file will do (a regular file with a single
// name, owned by this user or root, never through a symbolic link): the fallback lies in a
// folder that anyone may write to, and the gateway may run as root.
int open_log(const char* path) {
  return checked_file::open_trusted(path, O_WRONLY | O_APPEND | O_CREAT, kLogMode);
}

// Waits a bounded time for the log's lock: a lock held by someone else must not hold every
// request. Without the lock the block is written all the same.
void lock_log(int fd) { checked_file::flock_exclusive(fd, checked_file::lock_wait_ms()); }

// Copies the line to the audit log, then writes it into the pipe. 0, or -1 when the
// pipe write failed.
int send_line(const char* line, size_t length, int pipe_write, int audit_fd) {
  if (audit_fd >= 0) base_write_all(audit_fd, line, length);
  return base_write_all(pipe_write, line, length);
}

int send_text_line(const char* text, int pipe_write, int audit_fd) {
  char line[64];
  int length = snprintf(line, sizeof line, "%s\n", text);
  return send_line(line, static_cast<size_t>(length), pipe_write, audit_fd);
}

}  // namespace

int format_request_line(char* line, size_t size, const char* value, int index, bool last) {
  int length = snprintf(line, size, last ? "%s|js %d last\n" : "%s|js %d\n", value, index);
  if (length < 0 || static_cast<size_t>(length) >= size) return -1;
  return length;
}

int audit_open() {
  if (access(paths::kAuditSwitch, F_OK) != 0) return -1;
  int fd = open_log(paths::kAuditLog);
  if (fd < 0) fd = open_log(paths::kAuditLogFallback);
  if (fd < 0) return -1;
  lock_log(fd);
  time_t now = time(nullptr);
  char stamp[64];
  const char* text = ctime_r(&now, stamp);  // 24 characters and a line feed
  char header[96];
  int length = snprintf(header, sizeof header, "! issued at %s", text ? text : "?\n");
  if (length > 0) base_write_all(fd, header, static_cast<size_t>(length));
  return fd;
}

void feed_commands(const CgiRequest& request, int pipe_write, int audit_fd) {
  static char line[kLineSize];
  for (int j = 0; j < request.count; ++j) {
    bool last = j == request.count - 1;
    // The sum wraps like the index arithmetic of a 32-bit int, without overflow.
    int index = static_cast<int>(static_cast<unsigned>(j) + static_cast<unsigned>(request.offset));
    int length = format_request_line(line, sizeof line, request.values[j], index, last);
    if (length < 0) return;
    if (send_line(line, static_cast<size_t>(length), pipe_write, audit_fd) != 0) return;
  }
  if (request.write_flag == 0) return;
  if (send_text_line("write", pipe_write, audit_fd) != 0) return;
  send_text_line("exit", pipe_write, audit_fd);
}

}  // namespace gateway

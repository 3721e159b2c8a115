#include "ecclient/resident_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "ecclient/resident.h"

namespace ec {
namespace {

constexpr std::uint32_t kMaxFrame = 40u * 1024 * 1024;

bool wait_until(int fd, short events, std::int64_t deadline_ms) {
  for (;;) {
    std::int64_t left = deadline_ms - monotonic_ms();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool write_all_until(int fd, const char* data, std::size_t size, std::int64_t deadline_ms) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_until(fd, POLLOUT, deadline_ms)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool read_exact_until(int fd, char* out, std::size_t size, std::int64_t deadline_ms) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return false;
    } else if (!wait_until(fd, POLLIN, deadline_ms)) {
      return false;
    }
  }
  return true;
}

bool send_frame(int fd, const std::string& payload, std::int64_t deadline_ms) {
  if (payload.size() > kMaxFrame) return false;
  std::string bytes;
  std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(size >> shift));
  bytes += payload;
  return write_all_until(fd, bytes.data(), bytes.size(), deadline_ms);
}

bool read_frame(int fd, std::string* payload, std::int64_t deadline_ms) {
  unsigned char header[4];
  if (!read_exact_until(fd, reinterpret_cast<char*>(header), 4, deadline_ms)) return false;
  std::uint32_t size = static_cast<std::uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
  if (size > kMaxFrame) return false;
  payload->assign(size, '\0');
  return size == 0 || read_exact_until(fd, &(*payload)[0], size, deadline_ms);
}

}  // namespace ec

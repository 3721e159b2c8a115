/*
 * Turns the C helpers ec_write_all_until and ec_read_exact_until into bool calls and builds
 * length-prefixed frames on them; both frame calls refuse a length over EC_FRAME_MAX.
 */
#include "ecclient/resident_io.h"

#include "ecclient/client_base.h"

namespace ec {

bool write_all_until(int fd, const char* data, std::size_t size, std::int64_t deadline_ms) {
  return ec_write_all_until(fd, data, size, deadline_ms) != 0;
}

bool read_exact_until(int fd, char* out, std::size_t size, std::int64_t deadline_ms) {
  return ec_read_exact_until(fd, out, size, deadline_ms) != 0;
}

bool send_frame(int fd, const std::string& payload, std::int64_t deadline_ms) {
  // Checked before the cast, so the four-byte header always holds the true length.
  if (payload.size() > EC_FRAME_MAX) return false;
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
  if (size > EC_FRAME_MAX) return false;
  payload->assign(size, '\0');
  // An empty payload needs no read; a length of 5 reads exactly 5 bytes or fails at the deadline.
  return size == 0 || read_exact_until(fd, &(*payload)[0], size, deadline_ms);
}

}  // namespace ec

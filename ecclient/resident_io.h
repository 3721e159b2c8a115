// Bounded reads and writes on the resident connection's unix socket. Every call gives up at
// the deadline (CLOCK_MONOTONIC milliseconds). A frame is a u32 big-endian length and the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ec {

bool write_all_until(int fd, const char* data, std::size_t size, std::int64_t deadline_ms);
bool read_exact_until(int fd, char* out, std::size_t size, std::int64_t deadline_ms);
bool send_frame(int fd, const std::string& payload, std::int64_t deadline_ms);
bool read_frame(int fd, std::string* payload, std::int64_t deadline_ms);

}  // namespace ec

/*
 * Wraps ec_md5 into strings: md5_raw keeps the 16 digest bytes, and md5_hex builds its hex form on
 * top.
 */
#include "ecclient/md5.h"

#include "ecclient/client_base.h"

namespace ec {

std::string md5_raw(const std::string& data) {
  unsigned char digest[16];
  ec_md5(data.data(), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string md5_hex(const std::string& data) {
  static const char digits[] = "0123456789abcdef";
  std::string raw = md5_raw(data);
  std::string hex;
  for (unsigned char c : raw) {
    // High nibble first, so byte 0x3f gives "3f".
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0xF]);
  }
  return hex;
}

}  // namespace ec

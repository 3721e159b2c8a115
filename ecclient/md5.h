// MD5 digests for the daemon's login (the password hash and the salted response).
#pragma once

#include <string>

namespace ec {

// The 16 raw digest bytes of data.
std::string md5_raw(const std::string& data);
// The digest as 32 lowercase hex characters.
std::string md5_hex(const std::string& data);

}  // namespace ec

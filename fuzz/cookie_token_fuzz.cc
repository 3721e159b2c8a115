// The session token in the cookie header: the value of the cookie named exactly
// "authtok", at the start or after a ";" and blanks (space, tab), up to the next ";",
// empty when there is none or it is longer than 64 characters. Checked against a second
// reading.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appliance/vezozu/session_cookie.h"

namespace {

std::string expected_token(const std::string& cookie) {
  std::size_t start = 0;
  while (start <= cookie.size()) {
    std::size_t end = cookie.find(';', start);
    if (end == std::string::npos) end = cookie.size();
    std::string part = cookie.substr(start, end - start);
    std::size_t first = part.find_first_not_of(" \t");
    if (first != std::string::npos && part.compare(first, 8, "authtok=") == 0) {
      std::string value = part.substr(first + 8);
      return value.size() <= session_cookie::kTokenMax ? value : "";
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string cookie(reinterpret_cast<const char*>(data), size);
  cookie = cookie.substr(0, cookie.find('\0'));  // it comes from the environment
  char token[session_cookie::kTokenMax + 1];
  std::memset(token, 'X', sizeof token);
  session_cookie::find_token(size == 0 ? nullptr : cookie.c_str(), token);
  std::string want = expected_token(cookie);
  if (strnlen(token, sizeof token) == sizeof token || want != token) {
    std::fprintf(stderr, "cookie token: got [%.*s], want [%s]\ncookie [%s]\n", static_cast<int>(sizeof token), token,
                 want.c_str(), cookie.c_str());
    std::abort();
  }
  return 0;
}

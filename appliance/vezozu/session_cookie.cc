/*
 * Scans a cookie header one cookie at a time for the session token, and copies it into the
 * caller's fixed buffer only when the whole value fits.
 */
#include "appliance/vezozu/session_cookie.h"

#include <string.h>

namespace session_cookie {
namespace {

const char kCookieName[] = "authtok=";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int find_token(const char* cookie, char* token) {
  token[0] = '\0';
  for (const char* p = cookie; p != nullptr;) {
    while (is_blank(*p)) ++p;
    if (strncmp(p, kCookieName, sizeof kCookieName - 1) == 0) {
      const char* value = p + sizeof kCookieName - 1;
      size_t length = strcspn(value, ";");
      // An overlong value leaves the buffer as cleared above and reports no token.
      if (length > kTokenMax) return 0;
      memcpy(token, value, length);
      token[length] = '\0';
      return length > 0 ? 1 : 0;
    }
    // No match here, so skip past the next ";". A missing one sets p to null and ends the loop,
    // which also makes a null header yield no token.
    p = strchr(p, ';');
    if (p != nullptr) ++p;
  }
  return 0;
}

}  // namespace session_cookie

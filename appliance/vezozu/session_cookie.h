// The login session's cookie, as the gateway and the login program both read it.
#pragma once

#include <stddef.h>

namespace session_cookie {

inline constexpr size_t kTokenMax = 64;

// The session token: the value of the first cookie named exactly "authtok" (at the start of
// `cookie` or after a ";" and blanks), up to the next ";" or the end. A value longer than
// kTokenMax characters is no token: it is refused, not cut. `token` has room for
// kTokenMax + 1 bytes; it is empty when there is no token. Returns 1 when it is not empty.
int find_token(const char* cookie, char* token);

}  // namespace session_cookie

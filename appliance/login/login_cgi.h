// The login CGI: checks a user and password against the users file, opens a session in the
// session store and hands its token to the browser in the "authtok" cookie.
//
//   POST user=NAME&password=PW     log in: 200 with the cookie, or 403; after too many
//                                  failures for the name or the address, 429 with
//                                  Retry-After and the password is not checked
//   POST action=logout             end the session named by the cookie and expire the cookie
//   GET                            200 { "ok": true, "user": NAME } while logged in, else 401
#pragma once

#include <stdint.h>
#include <stdio.h>

// Seconds a session lives without use; every gateway request starts the lease anew (up to
// the session's absolute lifetime, kept by the session store).
inline constexpr int kLoginLeaseSeconds = 30 * 60;

struct LoginRequest {
  const char* method;       // REQUEST_METHOD
  const char* remote_addr;  // REMOTE_ADDR
  const char* cookie;       // HTTP_COOKIE, or nullptr
  const char* action;       // form field "action", or nullptr
  const char* user;         // form field "user", or nullptr
  const char* password;     // form field "password", or nullptr
};

struct LoginFiles {
  const char* users;          // the users file
  const char* session_store;  // the session store (sessions and the failure counts)
  const char* failure_log;    // one line per failed login; null: none kept
};

// The session token of the cookie header, read as the gateway reads it (the first cookie
// named exactly "authtok"), into `token` (room for 65 bytes). Returns 1 when it is a valid
// token, else 0 and `token` is empty.
int login_cookie_token(const char* cookie, char* token);

// Answers one request on `out`: the CGI header lines, an empty line and a JSON body.
void login_handle(const LoginRequest& request, const LoginFiles& files, int64_t now, FILE* out);

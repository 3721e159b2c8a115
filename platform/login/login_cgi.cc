/*
 * Answers a login CGI request with CGI headers and a JSON body. GET reports the user whose session
 * the authtok cookie names. A POST with action login checks the user and password against the
 * users file, then opens a session bound to the client's IPv4 address and sets the cookie. A POST
 * with action logout ends that session and expires the cookie. login_handle dispatches on method
 * and action, and each branch writes exactly one response to out.
 */
#include "platform/login/login_cgi.h"

#include <arpa/inet.h>
#include <string.h>

#include "platform/login/token.h"
#include "platform/login/users_file.h"
#include "platform/vezozu/session_store.h"

namespace {

// Includes the '=' so that one prefix compare finds both the cookie's name and the start of its
// value.
const char kCookieName[] = "authtok=";
const char kCookieAttributes[] = "HttpOnly; SameSite=Strict; Path=/";
const char kService[] = "Web";

// A Status line, an optional extra header, then a blank line before the body. no-store keeps
// answers about a session out of caches.
void send_json(FILE* out, const char* status, const char* extra_header, const char* body) {
  fprintf(out, "Status: %s\n", status);
  if (extra_header != nullptr) fprintf(out, "%s\n", extra_header);
  fprintf(out, "Content-Type: application/json\nCache-Control: no-store\n\n%s\n", body);
}

// message is placed into the JSON without escaping, so it must be fixed text free of quotes and
// backslashes.
void send_error(FILE* out, const char* status, const char* message) {
  char body[256];
  snprintf(body, sizeof body, "{ \"ok\": false, \"error\": \"%s\" }", message);
  send_json(out, status, nullptr, body);
}

// Writes `text` as the inside of a JSON string.
void put_json_text(FILE* out, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      fprintf(out, "\\%c", *p);
    } else if (*p < 0x20) {
      fprintf(out, "\\u%04x", *p);
    } else {
      fputc(*p, out);
    }
  }
}

// Sends the success answer naming `user`.
void send_user(FILE* out, const char* user, const char* cookie_header) {
  fputs("Status: 200 OK\n", out);
  if (cookie_header != nullptr) fprintf(out, "%s\n", cookie_header);
  fputs("Content-Type: application/json\nCache-Control: no-store\n\n{ \"ok\": true, \"user\": \"", out);
  put_json_text(out, user);
  fputs("\" }\n", out);
}

// The client's IPv4 address in network byte order, or INADDR_NONE.
in_addr_t client_addr(const char* remote_addr) {
  struct in_addr addr;
  if (remote_addr == nullptr || inet_pton(AF_INET, remote_addr, &addr) != 1) return INADDR_NONE;
  return addr.s_addr;
}

// Checks run cheapest first: missing fields, then the client address, then the name's form and the
// password's length. A malformed name or an over-long password is answered as a wrong login
// without reading the users file. users_check below 0 means the file could not be read, and 0
// means no match.
void log_in(const LoginRequest& request, const LoginFiles& files, int64_t now, FILE* out) {
  const char* user = request.user;
  const char* password = request.password;
  if (user == nullptr || password == nullptr || *user == '\0') {
    send_error(out, "400 Bad Request", "user and password are required");
    return;
  }
  in_addr_t addr = client_addr(request.remote_addr);
  if (addr == INADDR_NONE) {
    send_error(out, "400 Bad Request", "an IPv4 client address is required");
    return;
  }
  int checked = user_name_valid(user) && strlen(password) <= kMaxPassword
                    ? users_check(files.users, user, password)
                    : 0;
  if (checked < 0) {
    send_error(out, "500 Internal Server Error", "users file cannot be read");
    return;
  }
  if (checked == 0) {
    send_error(out, "403 Forbidden", "wrong user or password");
    return;
  }
  char token[kTokenLength + 1];
  // session holds a pointer to token, so make_token, which runs first in the condition below,
  // fills it before create reads it.
  uam_store::NewSession session = {kService, user, addr, token, kLoginLeaseSeconds};
  if (make_token(token) != 0 || uam_store::create(files.session_store, session, now) <= 0) {
    send_error(out, "500 Internal Server Error", "session cannot be created");
    return;
  }
  char cookie[160];
  snprintf(cookie, sizeof cookie, "Set-Cookie: %s%s; %s", kCookieName, token, kCookieAttributes);
  send_user(out, user, cookie);
}

// When no valid token is found, nothing is ended but the expiring cookie is still sent. Only a
// failure of the store stops the cookie from being cleared.
void log_out(const LoginRequest& request, const LoginFiles& files, FILE* out) {
  char token[kTokenLength + 1];
  if (login_cookie_token(request.cookie, token) && uam_store::end(files.session_store, token) < 0) {
    send_error(out, "500 Internal Server Error", "session cannot be ended");
    return;
  }
  char cookie[160];
  snprintf(cookie, sizeof cookie, "Set-Cookie: %s; %s; Max-Age=0", kCookieName, kCookieAttributes);
  send_json(out, "200 OK", cookie, "{ \"ok\": true }");
}

// A session counts only when the cookie token, the service, the current client address and now all
// satisfy the store. Any miss, including a changed client address, is answered with 401.
void who_am_i(const LoginRequest& request, const LoginFiles& files, int64_t now, FILE* out) {
  char token[kTokenLength + 1];
  uam_session record;
  in_addr_t addr = client_addr(request.remote_addr);
  if (login_cookie_token(request.cookie, token) && addr != INADDR_NONE &&
      uam_store::find(files.session_store, &record, kService, addr, token, now) > 0) {
    send_user(out, record.user, nullptr);
    return;
  }
  send_error(out, "401 Unauthorized", "not logged in");
}

}  // namespace

// Scans name=value pairs split by ';', skipping leading blanks. The first authtok pair whose value
// fits kTokenLength and passes token_is_valid wins, so a bad earlier duplicate is skipped. Returns
// 1 with token filled, or 0 with it empty; token needs kTokenLength + 1 bytes.
int login_cookie_token(const char* cookie, char* token) {
  token[0] = '\0';
  const size_t name_len = sizeof kCookieName - 1;
  for (const char* p = cookie; p != nullptr && *p != '\0';) {
    while (*p == ' ' || *p == '\t') ++p;
    size_t len = strcspn(p, ";");
    // len > name_len requires a non-empty value, and the length bound keeps the memcpy within the
    // token buffer.
    if (len > name_len && len - name_len <= kTokenLength && strncmp(p, kCookieName, name_len) == 0) {
      memcpy(token, p + name_len, len - name_len);
      token[len - name_len] = '\0';
      if (uam_store::token_is_valid(token)) return 1;
      token[0] = '\0';
    }
    p += len;
    if (*p == ';') ++p;
  }
  return 0;
}

// A POST with no action logs in. Only "login" and "logout" are known actions.
void login_handle(const LoginRequest& request, const LoginFiles& files, int64_t now, FILE* out) {
  const char* method = request.method != nullptr ? request.method : "";
  if (strcmp(method, "GET") == 0) {
    who_am_i(request, files, now, out);
  } else if (strcmp(method, "POST") != 0) {
    send_error(out, "405 Method Not Allowed", "use GET or POST");
  } else if (request.action != nullptr && strcmp(request.action, "logout") == 0) {
    log_out(request, files, out);
  } else if (request.action == nullptr || strcmp(request.action, "login") == 0) {
    log_in(request, files, now, out);
  } else {
    send_error(out, "400 Bad Request", "unknown action");
  }
}

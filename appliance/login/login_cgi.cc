/*
 * Answers the login endpoint: login_handle dispatches on the method and the "action" field. GET
 * reports the user of the cookie's session, a POST with action "logout" ends that session, and any
 * other POST logs in. Logging in runs in a fixed order: check the input and the client's IPv4
 * address, ask the session store whether another attempt is allowed (the attempt counts as a
 * failure until it succeeds), check the users file, then either log the failure or clear the
 * failures and create a session under a fresh token. Sessions belong to the service "Web" and to
 * the client address, and lookups need both to match.
 */
#include "appliance/login/login_cgi.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "appliance/login/token.h"
#include "appliance/login/users_file.h"
#include "appliance/vezozu/session_cookie.h"
#include "appliance/vezozu/session_store.h"

namespace {

const char kCookieName[] = "authtok=";
// If the tokens made here could be longer than session_cookie reads back, a freshly set cookie
// would never be recognized.
static_assert(kTokenLength == session_cookie::kTokenMax, "the tokens made fit the cookie read");
const char kCookieAttributes[] = "HttpOnly; SameSite=Strict; Path=/";
const char kService[] = "Web";

void send_json(FILE* out, const char* status, const char* extra_header, const char* body) {
  fprintf(out, "Status: %s\n", status);
  if (extra_header != nullptr) fprintf(out, "%s\n", extra_header);
  fprintf(out, "Content-Type: application/json\nCache-Control: no-store\n\n%s\n", body);
}

void send_error(FILE* out, const char* status, const char* message) {
  char body[256];
  // Callers pass fixed messages only. The body buffer is 256 bytes, and snprintf cuts anything
  // longer.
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
  // Only dotted IPv4 text parses; "::1" or a missing address gives INADDR_NONE, which log_in
  // answers with 400.
  if (remote_addr == nullptr || inet_pton(AF_INET, remote_addr, &addr) != 1) return INADDR_NONE;
  return addr.s_addr;
}

// Appends "<UTC time> address=<addr> user=<name>" to the failure log, made readable by its
// owner only (its folder too, when the install rules have not made it). A name byte that a
// user name cannot hold is written as "?".
void log_failure(const char* path, const char* remote_addr, const char* user, int64_t now) {
  if (path == nullptr) return;
  time_t when = static_cast<time_t>(now);
  struct tm tm;
  char stamp[32] = "?";
  // If gmtime_r fails, the stamp stays "?".
  if (gmtime_r(&when, &tm) != nullptr) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string name;
  // Each byte is checked alone as a one-character name, so "ad min\n2020" is logged as
  // "ad?min?2020". Copying stops once the name exceeds kMaxUserName, and the password is never
  // written.
  for (const char* p = user; *p != '\0' && name.size() <= kMaxUserName; ++p) {
    char one[2] = {*p, '\0'};
    name += user_name_valid(one) ? *p : '?';
  }
  std::string line = std::string(stamp) + " address=" + remote_addr + " user=" + name + "\n";
  // The folder is the path up to its last "/". mkdir's result is ignored, so an existing folder is
  // fine.
  std::string dir(path, strrchr(path, '/') != nullptr ? strrchr(path, '/') - path : 0);
  if (!dir.empty()) mkdir(dir.c_str(), 0700);
  // O_NOFOLLOW refuses a symbolic link as the log, O_APPEND writes each line at the current end,
  // and 0600 applies only when the file is created.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  struct stat st;
  // Only a regular file is written to; any other kind of file is opened and closed without a
  // write.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t n;
    do n = write(fd, line.data(), line.size()); while (n < 0 && errno == EINTR);
  }
  close(fd);
}

// Too many failures lately: 429 with the seconds to wait. True when the attempt may go on;
// it then counts as a failure until it succeeds.
bool may_try(const LoginRequest& request, const LoginFiles& files, in_addr_t addr, int64_t now,
             FILE* out) {
  // A negative result means a store error and 0 means go on. A positive result is the seconds to
  // wait, sent as Retry-After.
  int64_t wait = uam_store::begin_login_attempt(files.session_store, request.user, addr, now);
  if (wait < 0) {
    send_error(out, "500 Internal Server Error", "session store cannot be read");
    return false;
  }
  if (wait == 0) return true;
  char retry[64];
  snprintf(retry, sizeof retry, "Retry-After: %lld", static_cast<long long>(wait));
  send_json(out, "429 Too Many Requests", retry,
            "{ \"ok\": false, \"error\": \"too many failed logins; try again later\" }");
  return false;
}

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
  if (!may_try(request, files, addr, now, out)) return;
  // An invalid name or an over-long password counts as a wrong password without reading the users
  // file. The answer is then the same 403, and a long password is never cut to match.
  int checked = user_name_valid(user) && strlen(password) <= kMaxPassword
                    ? users_check(files.users, user, password)
                    : 0;
  if (checked < 0) {
    send_error(out, "500 Internal Server Error", "users file cannot be read");
    return;
  }
  if (checked == 0) {
    log_failure(files.failure_log, request.remote_addr, user, now);
    send_error(out, "403 Forbidden", "wrong user or password");
    return;
  }
  // The success is recorded before the session is made, so the user's failure counts are updated
  // even if creating the session then fails.
  uam_store::login_succeeded(files.session_store, user, addr, now);
  char token[kTokenLength + 1];
  uam_store::NewSession session = {kService, user, addr, token, kLoginLeaseSeconds};
  // make_token fills the buffer that session points to, so it must run before create reads the
  // token.
  if (make_token(token) != 0 || uam_store::create(files.session_store, session, now) <= 0) {
    send_error(out, "500 Internal Server Error", "session cannot be created");
    return;
  }
  char cookie[160];
  // The header is 12 + 8 + 64 + 2 + 33 = 119 characters, so 160 bytes hold it.
  snprintf(cookie, sizeof cookie, "Set-Cookie: %s%s; %s", kCookieName, token, kCookieAttributes);
  send_user(out, user, cookie);
}

void log_out(const LoginRequest& request, const LoginFiles& files, FILE* out) {
  char token[kTokenLength + 1];
  // A missing or invalid cookie ends nothing and still gets 200 with an expiring cookie; only a
  // store error gives 500.
  if (login_cookie_token(request.cookie, token) && uam_store::end(files.session_store, token) < 0) {
    send_error(out, "500 Internal Server Error", "session cannot be ended");
    return;
  }
  char cookie[160];
  snprintf(cookie, sizeof cookie, "Set-Cookie: %s; %s; Max-Age=0", kCookieName, kCookieAttributes);
  send_json(out, "200 OK", cookie, "{ \"ok\": true }");
}

void who_am_i(const LoginRequest& request, const LoginFiles& files, int64_t now, FILE* out) {
  char token[kTokenLength + 1];
  uam_session record;
  in_addr_t addr = client_addr(request.remote_addr);
  // The token, the service and the client address must all match a live session; a known token
  // sent from another address gets 401.
  if (login_cookie_token(request.cookie, token) && addr != INADDR_NONE &&
      uam_store::find(files.session_store, &record, kService, addr, token, now) > 0) {
    send_user(out, record.user, nullptr);
    return;
  }
  send_error(out, "401 Unauthorized", "not logged in");
}

}  // namespace

int login_cookie_token(const char* cookie, char* token) {
  // A token the cookie reader finds must also pass the session store's check. Otherwise the buffer
  // is cleared, so callers never see a partial token.
  if (session_cookie::find_token(cookie, token) && uam_store::token_is_valid(token)) return 1;
  token[0] = '\0';
  return 0;
}

void login_handle(const LoginRequest& request, const LoginFiles& files, int64_t now, FILE* out) {
  // A missing method compares as empty and falls through to 405.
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

// The login program. Run by the web server (no arguments) it is the login CGI; from a shell,
//   login --set-user NAME [USERS_FILE]
// reads a password from the first line of standard input and adds NAME to the users file
// (default: the appliance's demo users file) or replaces its password.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "appliance_paths.h"
#include "appliance/origin/request_origin.h"
#include "appliance/gcgi/gcgi.h"
#include "appliance/login/login_cgi.h"
#include "appliance/login/users_file.h"
#include "appliance/vezozu/session_store.h"

namespace {

// Field values, each with room for the longest value accepted plus one more character: a
// longer value arrives cut to that length and is refused as too long, never quietly cut.
struct Fields {
  char action[16];
  char user[kMaxUserName + 2];
  char password[kMaxPassword + 2];
};

// The field's value in `buf`, or nullptr when it is absent.
const char* fetch(const char* name, char* buf, int size) {
  int rc = gcgiFetchString(name, buf, size - 1);
  return rc == GCGI_OK || rc == GCGI_TRUNCATED ? buf : nullptr;
}

int run_cgi() {
  static Fields fields;
  origin::OriginVerdict verdict = origin::judge_request_origin();
  if (verdict != origin::kOriginAllowed) {
    origin::send_forbidden(stdout, verdict);
    return 0;
  }
  LoginRequest request = {getenv("REQUEST_METHOD"), getenv("REMOTE_ADDR"), getenv("HTTP_COOKIE"),
                          nullptr, nullptr, nullptr};
  if (initCgi() == 0) {
    request.action = fetch("action", fields.action, sizeof fields.action);
    request.user = fetch("user", fields.user, sizeof fields.user);
    request.password = fetch("password", fields.password, sizeof fields.password);
  } else if (request.method != nullptr && strcmp(request.method, "POST") == 0) {
    request.method = "BAD";  // an unreadable form is answered like an unknown method
  }
  LoginFiles files = {paths::kDemoUsers, paths::kSessionStore, paths::kLoginFailureLog};
  login_handle(request, files, static_cast<int64_t>(time(nullptr)), stdout);
  fflush(stdout);
  freeCgi();
  return 0;
}

int set_user(const char* name, const char* users_path) {
  static char password[kMaxPassword + 2];
  if (fgets(password, sizeof password, stdin) == nullptr) {
    fprintf(stderr, "login: no password on standard input\n");
    return 1;
  }
  password[strcspn(password, "\r\n")] = '\0';
  if (password[0] == '\0' || users_set(users_path, name, password) != 0) {
    fprintf(stderr, "login: cannot set the password of \"%s\" in %s\n", name, users_path);
    return 1;
  }
  // Whoever knew the old password must not stay logged in.
  if (uam_store::end_user(paths::kSessionStore, name) < 0) {
    fprintf(stderr, "login: cannot end the sessions of \"%s\"\n", name);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  umask(077);  // the users file, the session store and the failure log hold secrets
  if (argc >= 3 && argc <= 4 && strcmp(argv[1], "--set-user") == 0) {
    return set_user(argv[2], argc == 4 ? argv[3] : paths::kDemoUsers);
  }
  if (argc > 1) {
    fprintf(stderr, "usage: %s --set-user NAME [USERS_FILE] < password\n", argv[0]);
    return 2;
  }
  return run_cgi();
}

// uamctl: creates, lists and ends login sessions in the appliance's session store.
//
//   uamctl create USER ADDR [--token TOKEN] [--lease SECONDS] [--service NAME]
//       adds a session and prints its token (64 random characters unless one is given)
//   uamctl list       prints: key, service, user, address, token, seconds left
//   uamctl end TOKEN  removes the session; exit status 1 when there was none
#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>

#include "appliance_paths.h"
#include "appliance/vezozu/session_store.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kDefaultLease = 3600;

int usage() {
  fputs("usage: uamctl create USER ADDR [--token TOKEN] [--lease SECONDS] [--service NAME]\n"
        "       uamctl list\n"
        "       uamctl end TOKEN\n", stderr);
  return 2;
}

// Fills `token` with kUamTokenMax random characters from kAlphabet and terminates it.
bool random_token(char* token) {
  const unsigned alphabet = sizeof kAlphabet - 1;   // 62
  const unsigned bound = 256 - 256 % alphabet;      // rejection keeps the draw uniform
  size_t filled = 0;
  while (filled < kUamTokenMax) {
    unsigned char bytes[128];
    ssize_t n = getrandom(bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n && filled < kUamTokenMax; ++i) {
      if (bytes[i] < bound) token[filled++] = kAlphabet[bytes[i] % alphabet];
    }
  }
  token[kUamTokenMax] = '\0';
  return true;
}

bool parse_lease(const char* text, int* out) {
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0) return false;
  if (value < 1 || value > uam_store::kMaxLeaseSeconds) return false;
  *out = static_cast<int>(value);
  return true;
}

// Reads the options after USER and ADDR; false on an unknown or incomplete option.
bool parse_create_options(int argc, char** argv, uam_store::NewSession* s) {
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    if (strcmp(argv[i], "--token") == 0) {
      s->token = argv[i + 1];
    } else if (strcmp(argv[i], "--service") == 0) {
      s->service = argv[i + 1];
    } else if (strcmp(argv[i], "--lease") != 0 || !parse_lease(argv[i + 1], &s->lease_seconds)) {
      return false;
    }
  }
  return true;
}

int create_command(int argc, char** argv) {
  if (argc < 4) return usage();
  static char generated[kUamTokenMax + 1];
  uam_store::NewSession s = {"Web", argv[2], inet_addr(argv[3]), nullptr, kDefaultLease};
  struct in_addr parsed;
  if (inet_pton(AF_INET, argv[3], &parsed) != 1) return usage();
  if (!parse_create_options(argc, argv, &s)) return usage();
  if (s.token == nullptr) {
    if (!random_token(generated)) return 1;
    s.token = generated;
  }
  if (uam_store::create(paths::kSessionStore, s, time(nullptr)) < 0) {
    fprintf(stderr, "uamctl: cannot create the session in %s\n", paths::kSessionStore);
    return 1;
  }
  printf("%s\n", s.token);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  umask(077);  // the session store holds the tokens
  if (argc < 2) return usage();
  if (strcmp(argv[1], "create") == 0) return create_command(argc, argv);
  if (strcmp(argv[1], "list") == 0 && argc == 2) {
    return uam_store::list(paths::kSessionStore, stdout, time(nullptr)) < 0 ? 1 : 0;
  }
  if (strcmp(argv[1], "end") == 0 && argc == 3) {
    return uam_store::end(paths::kSessionStore, argv[2]) > 0 ? 0 : 1;
  }
  return usage();
}

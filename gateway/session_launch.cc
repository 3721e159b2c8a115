#include "gateway/session_launch.h"

#include <arpa/inet.h>
#include <errno.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "appliance_paths.h"
#include "base/base.h"
#include "appliance/gcgi/gcgi.h"
#include "appliance/vezozu/session_cookie.h"

namespace gateway {
namespace {

const char kExecutor[] = "./taskrun";

// "<prefix><value>" in a new buffer of exactly the needed size; null when out of memory.
char* make_entry(const char* prefix, const char* value, size_t value_length) {
  size_t prefix_length = strlen(prefix);
  if (value_length > SIZE_MAX - prefix_length - 1) return nullptr;
  char* entry = static_cast<char*>(malloc(prefix_length + value_length + 1));
  if (entry == nullptr) return nullptr;
  memcpy(entry, prefix, prefix_length);
  memcpy(entry + prefix_length, value, value_length);
  entry[prefix_length + value_length] = '\0';
  return entry;
}

int build_environment(Identity* identity, const char* addr, const char* token) {
  const char* user = identity->record.user;
  identity->env[0] = make_entry("SERVICE=", "Web", 3);
  identity->env[1] = make_entry("USER=", user, strnlen(user, sizeof identity->record.user));
  identity->env[2] = make_entry("ADDR=", addr, strlen(addr));
  identity->env[3] = make_entry("UNIQUE=", token, strlen(token));
  identity->env[4] = nullptr;
  for (int i = 0; i < 4; ++i) {
    if (identity->env[i] == nullptr) return -1;
  }
  return 0;
}

void refresh_lease(uam_session* record) {
  if (record->session_id == 0 || record->lease_seconds == 0) return;
  uam_notify_update_lease(record, record->user, record->session_id, record->token,
                          record->lease_seconds);
}

// Spawn attributes: the inherited broken-pipe handling goes back to default if that is
// what the gateway was given (it ignores the signal itself).
int prepare_attributes(posix_spawnattr_t* attr, const struct sigaction& pipe_sigaction) {
  if (posix_spawnattr_init(attr) != 0) return -1;
  if (pipe_sigaction.sa_handler != SIG_IGN) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    posix_spawnattr_setsigdefault(attr, &set);
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF);
  }
  return 0;
}

}  // namespace

bool launcher_present() {
  struct stat st;
  return stat(paths::kLauncher, &st) == 0 && S_ISREG(st.st_mode);
}

int establish_identity(Identity* identity) {
  const char* addr = getenv("REMOTE_ADDR");
  if (addr == nullptr) addr = "";
  char token[session_cookie::kTokenMax + 1];
  session_cookie::find_token(getenv("HTTP_COOKIE"), token);
  in_addr_t lookup_addr = addr[0] != '\0' ? inet_addr(addr) : INADDR_NONE;
  memset(&identity->record, 0, sizeof identity->record);
  int found = uam_find_first_match(&identity->record, "Web", 0, lookup_addr, token);
  identity->matched = found > 0;
  identity->record.user[sizeof identity->record.user - 1] = '\0';
  return build_environment(identity, addr, token);
}

void release_identity(Identity* identity) {
  for (int i = 0; i < 4; ++i) {
    free(identity->env[i]);
    identity->env[i] = nullptr;
  }
}

int launch_executor(Identity* identity, bool use_launcher, int pipe_read,
                    const struct sigaction& pipe_sigaction, pid_t* pid) {
  char* argv[3] = {const_cast<char*>(kExecutor), nullptr, nullptr};
  if (use_launcher) {
    argv[0] = const_cast<char*>(paths::kLauncher);
    argv[1] = const_cast<char*>(kExecutor);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return kNoProcess;
  if (prepare_attributes(&attr, pipe_sigaction) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return kNoProcess;
  }
  posix_spawn_file_actions_adddup2(&actions, pipe_read, STDIN_FILENO);
  // Whatever the web server left open stays here: the executor gets the pipe as its
  // input, the response and the error stream, nothing else.
  base_cloexec_from(STDERR_FILENO + 1);
  refresh_lease(&identity->record);
  // From here on the gateway only feeds the commands and waits; the request's programs run
  // on this core.
  base_keep_to_this_core();
  int rc = posix_spawn(pid, argv[0], &actions, &attr, argv, identity->env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) return kLaunched;
  if (rc == EAGAIN) return kNoProcess;
  fputs("Error on executing QvSH\n", gcgiOut);
  fputs("\n", gcgiOut);
  fflush(gcgiOut);
  return kExecFailed;
}

}  // namespace gateway

// Whose request this is (the login session behind the cookie) and the start of the
// executor: directly as ./taskrun, or through the launcher when it is installed.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>

#include "appliance/vezozu/vezozu.h"

namespace gateway {

// True when the launcher is a regular file (symbolic links followed).
bool launcher_present();

// The login identity of the request and the executor's environment.
struct Identity {
  uam_session record;      // cleared when nothing matched
  int matched = 0;         // the lookup found a live session
  char* env[5] = {};       // SERVICE, USER, ADDR, UNIQUE, end of list; each whole, never cut
};

// Reads REMOTE_ADDR and HTTP_COOKIE, looks the session up and builds the environment.
// A missing REMOTE_ADDR is the empty text and a lookup address that matches nothing.
// Returns 0, or -1 when memory ran out (no environment).
int establish_identity(Identity* identity);
void release_identity(Identity* identity);

enum LaunchResult {
  kLaunched = 0,
  kNoProcess = 1,   // no process could be made
  kExecFailed = 2,  // the program could not be started; the message is in the response
};

// Refreshes the session's lease and starts the executor with `pipe_read` as its standard
// input and the gateway's standard output. `pipe_sigaction` is the broken-pipe handling
// the gateway was started with, handed on to the executor.
int launch_executor(Identity* identity, bool use_launcher, int pipe_read,
                    const struct sigaction& pipe_sigaction, pid_t* pid);

}  // namespace gateway

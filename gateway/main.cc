// cmdgate: the CGI gateway through which the management page runs executor commands.
// One run serves one HTTP request and always exits with status 0.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gateway/cgi_framing.h"
#include "gateway/command_feed.h"
#include "appliance/origin/request_origin.h"
#include "gateway/session_launch.h"
#include "gateway/sqlite_arena.h"
#include "appliance/gcgi/gcgi.h"

namespace {

gateway::CgiRequest g_request;
volatile sig_atomic_t g_executor = 0;  // the executor's process, once started

// The web server ends a gateway whose browser has gone or that stayed silent too long;
// the executor goes with it rather than running on for an answer nobody reads.
void end_with_executor(int signo) {
  pid_t pid = g_executor;
  if (pid > 0) kill(pid, SIGTERM);
  signal(signo, SIG_DFL);
  raise(signo);
}

// A web server may start us with a standard descriptor closed; the pipe must not take
// its number, or the response and the executor's input would mix.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// The gateway takes the root user id only where it was installed setuid root, the appliance's
// layout, whose commands expect to run as root. Started by an ordinary account (the package,
// the demo) it stays that account: there is nothing to take. False when the change was
// possible and failed: the gateway must not go on with half its ids changed.
bool take_root_if_installed_setuid() {
  if (geteuid() != 0) return true;
  return setuid(0) == 0;
}

void wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// After the header: start the executor, feed it, wait, close the response.
void serve(int pipe_fds[2], bool use_launcher, const struct sigaction& pipe_sigaction) {
  gateway::Identity identity;
  pid_t pid = -1;
  int launched = gateway::kNoProcess;
  bool privileged = take_root_if_installed_setuid();
  if (privileged && gateway::establish_identity(&identity) == 0) {
    launched = gateway::launch_executor(&identity, use_launcher, pipe_fds[0], pipe_sigaction, &pid);
  }
  gateway::release_identity(&identity);
  if (!privileged) {
    gateway::send_privilege_failure();
    return;
  }
  if (launched == gateway::kNoProcess) {
    gateway::send_fork_failure();
    return;
  }
  if (launched == gateway::kLaunched) g_executor = pid;
  close(pipe_fds[0]);
  int audit_fd = gateway::audit_open();
  gateway::feed_commands(g_request, pipe_fds[1], audit_fd);
  if (audit_fd >= 0) close(audit_fd);
  close(pipe_fds[1]);
  if (launched == gateway::kLaunched) {
    wait_for(pid);
    g_executor = 0;  // reaped: its number may be another process's from now on
  }
  gateway::send_closing();
}

}  // namespace

int main() {
  gateway::use_arena_for_sqlite();
  ensure_standard_descriptors();
  // A request another site made the browser send, or one sent to a name this server does
  // not answer to, is refused before anything else happens.
  origin::OriginVerdict verdict = origin::judge_request_origin();
  if (verdict != origin::kOriginAllowed) {
    origin::send_forbidden(stdout, verdict);
    return 0;
  }
  // A write into a pipe whose reader has gone must fail, not end the gateway.
  struct sigaction ignore = {}, inherited = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &inherited);
  struct sigaction end = {};
  end.sa_handler = end_with_executor;
  sigaction(SIGTERM, &end, nullptr);
  bool use_launcher = gateway::launcher_present();
  if (!use_launcher && !take_root_if_installed_setuid()) {
    gateway::send_status("500 setuid() failed");
    return 0;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    gateway::send_status("500 pipe() failed");
    return 0;
  }
  if (initCgi() != 0) {
    gateway::send_status("500 Internal Server Error");
    return 0;
  }
  int fetched = gateway::fetch_request(&g_request);
  if (fetched == gateway::kFetchNoMemory) {
    gateway::send_status_error(500, ENOMEM);
    return 0;
  }
  if (fetched != gateway::kFetchOk) {
    gateway::send_status_error(400, EINVAL);
    freeCgi();
    return 0;
  }
  gateway::send_header();
  serve(pipe_fds, use_launcher, inherited);
  gateway::release_values(&g_request);
  freeCgi();
  return 0;
}

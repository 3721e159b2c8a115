// The helper's side of the resident connection: one logged-in session kept open, client runs
// served one at a time (never two exchanges interleaved on the daemon connection).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "ecclient/client_base.h"
#include "ecclient/commands.h"
#include "ecclient/listing.h"
#include "ecclient/resident.h"
#include "ecclient/resident_io.h"

namespace ec {
namespace {

constexpr std::int64_t kIdleMs = 5 * 60 * 1000;  // a helper nobody asked this long ends
constexpr std::int64_t kRequestReadMs = 2000;     // a caller sends its request in one go
constexpr std::int64_t kAnswerWriteMs = 10000;
// A command is started only if this much of its time is left: a caller that is about to give
// up on the helper (and run the command itself) never sees it started as well.
constexpr std::int64_t kStartMarginMs = 100;

struct Helper {
  Config config;  // the daemon this helper is for
  Session session;
  bool open = false;
  DownloadIds download_ids;  // for one connection only: dropped with the session
};

void forget_downloads(DownloadIds* ids) {
  ids->by_hash.clear();
  forget_download_fields(ids);
}

void drop_session(Helper* helper) {
  if (helper->open) session_close(&helper->session);
  helper->open = false;
  forget_downloads(&helper->download_ids);
}

// The daemon sends nothing unasked on this connection: anything to read means it closed it.
bool daemon_went_away(const Helper& helper) {
  pollfd p{helper.session.fd, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

bool same_daemon(const Config& a, const Config& b) {
  return a.host == b.host && a.port == b.port && a.password_hash == b.password_hash;
}

ResidentAnswer run_command(Helper* helper, const ResidentRequest& request) {
  if (helper->open && daemon_went_away(*helper)) drop_session(helper);
  Context ctx;
  ctx.config = request.config;
  ctx.download_ids = &helper->download_ids;
  if (helper->open) {
    ctx.session = helper->session;
    ctx.session.timeout_ms = static_cast<int>(request.config.timeout_s) * 1000;
    ctx.connected = true;
  }
  // A daemon that just did not answer is not asked again until its mark has aged (client_base.h):
  // the runs queued behind a stuck request then fail at once.
  if (daemon_stuck(request.config)) {
    fail(&ctx, kExitTimeout, CONTRACT_SENTENCE_NO_ANSWER " " + std::to_string(request.config.timeout_s) + " s");
  } else {
    execute(&ctx, request.command);
    if (ctx.exit_code == kExitTimeout || ctx.exit_code == kExitDown || ctx.connected) note_daemon_answer(request.config, ctx.exit_code == kExitTimeout);
  }
  if (ctx.connected && !ctx.broken && ctx.session.fd >= 0) {
    helper->session = ctx.session;
    helper->open = true;
  } else {
    if (ctx.connected) session_close(&ctx.session);
    helper->open = false;
    forget_downloads(&helper->download_ids);
  }
  ResidentAnswer answer;
  answer.exit_code = ctx.exit_code;
  answer.out = std::move(ctx.out);
  answer.err = std::move(ctx.err);
  return answer;
}

void serve_caller(Helper* helper, int fd) {
  if (!ec_peer_is_own_user(fd)) return;  // another user's process: not a word
  std::string bytes;
  ResidentRequest request;
  if (!read_frame(fd, &bytes, monotonic_ms() + kRequestReadMs) || !decode_request(bytes, &request)) return;
  char verdict = EC_VERDICT_SERVED;
  if (!same_daemon(request.config, helper->config)) verdict = EC_VERDICT_OTHER;
  if (verdict == EC_VERDICT_SERVED && monotonic_ms() >= request.deadline_ms - kStartMarginMs) verdict = EC_VERDICT_EXPIRED;
  if (!write_all_until(fd, &verdict, 1, monotonic_ms() + kRequestReadMs) || verdict != EC_VERDICT_SERVED) return;
  ResidentAnswer answer = run_command(helper, request);
  send_frame(fd, encode_answer(answer), monotonic_ms() + kAnswerWriteMs);
}

bool caller_waiting(int listen_fd) {
  pollfd p{listen_fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

int listen_at(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  unlink(socket_path.c_str());  // a socket left by a helper that was killed
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Serves until nobody asked for kIdleMs, or the daemon went away and nobody waits.
void serve_loop(Helper* helper, int listen_fd) {
  std::int64_t idle_until = monotonic_ms() + kIdleMs;
  for (;;) {
    std::int64_t left = idle_until - monotonic_ms();
    if (left <= 0) return;
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {helper->open ? helper->session.fd : -1, POLLIN, 0}};
    int rc = poll(fds, 2, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) return;
    if (rc > 0 && fds[1].revents != 0) drop_session(helper);
    if (rc > 0 && (fds[0].revents & POLLIN)) {
      int fd;
      while ((fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        serve_caller(helper, fd);
        close(fd);
      }
      idle_until = monotonic_ms() + kIdleMs;
    }
    if (!helper->open && !caller_waiting(listen_fd)) return;
  }
}

}  // namespace

void resident_serve(const Config& config) {
  signal(SIGPIPE, SIG_IGN);
  umask(077);
  // Started from a set-user-ID program, the helper is wholly its effective user: the calling
  // (real) user may neither signal it nor look into it.
  if (setresgid(getegid(), getegid(), getegid()) != 0 || setresuid(geteuid(), geteuid(), geteuid()) != 0) return;
  std::string socket_path, lock_path;
  if (!resident_paths(config, true, &socket_path, &lock_path)) return;
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return;
  Helper helper;
  helper.config = config;
  std::string message;
  // One helper per daemon (the lock), and only for a daemon that takes our login.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0 && session_open(config, &helper.session, &message) == kSessionOk) {
    helper.open = true;
    int listen_fd = listen_at(socket_path);
    if (listen_fd >= 0) {
      serve_loop(&helper, listen_fd);
      unlink(socket_path.c_str());  // new callers run directly from now on
      close(listen_fd);
    }
    drop_session(&helper);
  }
  close(lock_fd);
}

}  // namespace ec

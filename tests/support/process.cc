/*
 * Runs a built program with all three standard streams on pipes, feeding its input and collecting
 * its output under a deadline, and reports how it ended. run_program forks, exec_child sets up the
 * child, and pump drives the parent side until both output pipes close or time runs out, after
 * which the child is killed and reaped. run_command adds the test's own environment, adjusted by
 * environment_with. The other functions are file and directory helpers, a lookup of the process
 * listening on a unix socket, and a wrapper that runs code kept to one core.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/base.h"

extern char** environ;

namespace testing_support {
namespace {

// The pointers refer into the strings' own buffers, so the strings must outlive the result and
// must not change size; the trailing nullptr ends the list for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

// This runs in the forked child. The pipe ends were made with O_CLOEXEC, so the originals close at
// execve while the dup2 copies on 0, 1 and 2 stay open. Exit code 126 means chdir failed and 127
// means execve failed.
[[noreturn]] void exec_child(RunOptions options, int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  // The parent ignores SIGPIPE, and an ignored signal stays ignored across execve, so the child
  // gets the default action back.
  signal(SIGPIPE, SIG_DFL);
  auto argv = pointers(options.argv);
  auto envp = pointers(options.env);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Feeds input and collects both outputs until the child closes them or time runs out.
bool pump(int in, int out, int err, const std::string& input, RunResult* result, int timeout) {
  size_t fed = 0;
  // With no input, the child's standard input is closed at once, so it reads end-of-file.
  if (input.empty()) { close(in); in = -1; }
  time_t deadline = time(nullptr) + timeout;
  while (out >= 0 || err >= 0) {
    // time() counts whole seconds, so the real limit can be up to about a second longer than
    // timeout.
    if (time(nullptr) > deadline) return false;
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    // Closed streams are set to -1, and poll ignores negative descriptors. The 200 ms wait makes
    // the deadline get checked even when nothing happens.
    if (poll(fds, 3, 200) < 0 && errno != EINTR) return false;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // A read of 0 bytes or an error ends that stream. After POLLHUP, buffered data is still read
      // until the read returns 0.
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) { (i == 0 ? result->out : result->err).append(buf, n); continue; }
      close(fds[i].fd);
      (i == 0 ? out : err) = -1;
    }
    if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in, input.data() + fed, input.size() - fed);
      if (n > 0) fed += n;
      // A write error (EPIPE once the child closes its input) stops feeding; the rest of the input
      // is dropped.
      if (n < 0 || fed == input.size()) { close(in); in = -1; }
    }
  }
  if (in >= 0) close(in);
  return true;
}

}  // namespace

RunResult run_program(const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // With SIGPIPE ignored, writing to a child that has closed its input gives EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_child(options, in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult result;
  if (!pump(in[1], out[0], err[0], options.input, &result, options.timeout_seconds)) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A child killed by a signal reports 128 plus the signal number: SIGKILL after a timeout gives
  // 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& x : extra) {
      // The name is compared together with its '=', so "PATH=x" replaces "PATH=/bin" but not
      // "PATHS=/y".
      if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  // The extra entries come after the inherited ones.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                      int timeout_seconds) {
  RunOptions options;
  options.argv = argv;
  options.env = environment_with(extra);
  options.timeout_seconds = timeout_seconds;
  return run_program(options);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& content, int mode) {
  // The mode is applied after writing, so it also changes an existing file; chmod errors are
  // ignored.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  chmod(path.c_str(), mode);
}

void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

void remove_tree(const std::string& path) {
  // Empty and "/" are refused; the path is quoted in single quotes for the shell.
  if (path.empty() || path == "/") return;
  std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {}
}

std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tr-test-XXXXXX";
  if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
  return templ;
}

pid_t socket_peer_pid(const std::string& path) {
  if (path.empty()) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A longer path is cut to fit sun_path, leaving room for the terminating zero.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  ucred cred{};
  socklen_t size = sizeof cred;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0;
  close(fd);
  return ok ? cred.pid : 0;
}

bool on_one_core(const std::function<void()>& body) {
  cpu_set_t saved, kept;
  // The original mask is put back only if it could be read; the result reports whether the mask
  // was exactly one CPU while body ran.
  bool known = sched_getaffinity(0, sizeof saved, &saved) == 0;
  base_keep_to_this_core();
  bool one = sched_getaffinity(0, sizeof kept, &kept) == 0 && CPU_COUNT(&kept) == 1;
  body();
  if (known) sched_setaffinity(0, sizeof saved, &saved);
  return one;
}

}  // namespace testing_support

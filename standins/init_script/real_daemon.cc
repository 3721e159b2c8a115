/*
 * Starts, stops and reports on a real daemon whose configuration folder a mode file names.
 * mode_folder reads and checks that folder, and service_action sends each action to start, stop or
 * the status check. Whether the daemon runs is never taken from the pid file alone: is_daemon_of
 * runs the running-daemons helper and accepts the pid only when the helper lists it with this
 * exact folder, so a stale or reused pid reads as stopped. start launches the daemon in its own
 * session, records its pid, then polls every 100 ms until the EC port accepts a TCP connection,
 * the child exits or 20 s pass.
 */
#include "standins/init_script/real_daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "contract/client.h"

#include "appliance_paths.h"
#include "base/base.h"

extern char** environ;

namespace realdaemon {
namespace {

constexpr int kWaitSeconds = 20;  // longest wait for the daemon to come up or go down
// Polling interval shared by start and stop: with kWaitSeconds each loop runs at most 20 * 1000 /
// 100 = 200 rounds.
constexpr int kStepMs = 100;
// Used as the program only when the caller is root, so the daemon runs under the uid and gid that
// own the folder.
constexpr char kSetpriv[] = "/usr/bin/setpriv";

// Gives the absolute path with symlinks and dot segments resolved, or "" when realpath fails; the
// result must fit in PATH_MAX.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) == nullptr ? std::string() : std::string(buffer);
}

// The value of "Key=" in amule.conf (the first such line), or "".
std::string conf_value(const std::string& dir, const std::string& key) {
  std::ifstream in(dir + "/amule.conf");
  std::string line;
  while (std::getline(in, line)) {
    // The prefix includes the '=', so key "ECPort" does not match a line "ECPortX=1". A file that
    // cannot be opened leaves the stream failed, and the loop never runs.
    if (line.compare(0, key.size() + 1, key + "=") == 0) return base::trim(line.substr(key.size() + 1));
  }
  return "";
}

// 0 means there is no usable pid. is_daemon_of rejects any pid at or below 0, so 0 always reads as
// not running.
pid_t read_pid(const std::string& dir) {
  std::ifstream in(dir + "/amuled.pid");
  std::string text;
  std::getline(in, text);
  text = base::trim(text);
  // Only digits, and at most 9 of them, so the largest value is 999999999 and atol cannot
  // overflow. A sign, a blank file or stray text gives 0.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::atol(text.c_str()));
}

// The output of running-daemons ("PID USER DIR" lines), or "" when it cannot run.
std::string running_daemons() {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, but the dup2 action still gives it the write
  // end as stdout, because dup2 clears close-on-exec on the copy.
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char* argv[] = {const_cast<char*>(RUNNING_DAEMONS), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, RUNNING_DAEMONS, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed before reading, so read reaches end-of-file once the child
  // exits. Left open, the loop would never end.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  // Reads until end-of-file or an error other than EINTR. A failed spawn skips reading and returns
  // "".
  while (rc == 0 && ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (rc == 0) {
    // Reaps the child and retries when a signal interrupts the wait, so no zombie is left behind.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return out;
}

// True while the process is an amuled running on this folder (a zombie has no command line).
bool is_daemon_of(pid_t pid, const std::string& dir) {
  if (pid <= 0) return false;
  std::istringstream lines(running_daemons());
  std::string line;
  // The trailing space ties the match to the whole pid field, so pid 12 does not match "123 ...".
  // Example: for line "123 user /srv/d", the search for ' ' from index 4 finds 8, and substr(9)
  // gives "/srv/d", which must equal dir exactly.
  const std::string pid_text = std::to_string(pid) + " ";
  while (std::getline(lines, line)) {
    if (line.compare(0, pid_text.size(), pid_text) != 0) continue;
    std::string::size_type folder = line.find(' ', pid_text.size());
    if (folder != std::string::npos && line.substr(folder + 1) == dir) return true;
  }
  return false;
}

// True when a TCP connection to host:port completes within 500 ms. host must be a dotted IPv4
// address, or the result is false.
bool port_answers(const std::string& host, unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // The socket is non-blocking, so connect usually returns EINPROGRESS. It counts as connected
  // only if the socket becomes writable within 500 ms and SO_ERROR reads 0; a refused connection
  // reports its error there.
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    ok = poll(&p, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  close(fd);
  return ok;
}

// No descriptor of ours but the three standard ones may reach the daemon: it outlives us,
// and a web server's pipe held open would keep a request from ever ending.
void close_on_exec_all() { base_cloexec_from(3); }

// Copies the caller's environment but drops every variable starting with LD_, so loader settings
// do not reach the daemon. The pointers still point into environ, and the list ends with the
// nullptr that posix_spawn needs.
std::vector<char*> daemon_environment() {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_", 3) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

// The daemon never runs as root. Started by root (the tests), it runs as the owner of its
// folder through setpriv; a folder of root's is refused (uid 0). As anyone else, as itself.
bool daemon_account(const std::string& dir, uid_t* uid, gid_t* gid) {
  struct stat info;
  // For a caller that is not root, uid and gid are left as the callers set them (0), and 0 then
  // means run the daemon directly as the caller.
  if (geteuid() != 0) return true;
  if (stat(dir.c_str(), &info) != 0 || info.st_uid == 0) return false;
  *uid = info.st_uid;
  *gid = info.st_gid;
  return true;
}

pid_t spawn_daemon(const std::string& dir) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (!daemon_account(dir, &uid, &gid)) return -1;
  std::string log = dir + "/amuled.out";
  std::vector<std::string> words;
  // Example: with owner uid 1000 and gid 1000, argv is setpriv --reuid=1000 --regid=1000
  // --clear-groups -- DAEMON --config-dir=DIR. Without setpriv, argv is just the daemon and
  // --config-dir=DIR.
  if (uid != 0) {
    words = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
             "--", paths::kAmuled};
  } else {
    words = {"amuled"};
  }
  words.push_back("--config-dir=" + dir);
  std::vector<char*> argv;
  // argv points into the strings held in words, so words must stay alive and unchanged until
  // posix_spawn returns.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const char* program = uid != 0 ? kSetpriv : paths::kAmuled;
  std::vector<char*> env = daemon_environment();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  // stdin comes from the null device. stdout is appended to DIR/amuled.out, created 0600 and
  // refused if that path is a symlink. stderr is a copy of stdout.
  posix_spawn_file_actions_addopen(&actions, 0, paths::kDevNull, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The child starts with an empty signal mask and these signals set back to their default
  // actions, so signals the caller blocks or ignores are not passed on.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: stopping the caller's process group leaves the daemon alone.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  close_on_exec_all();
  mode_t old_mask = umask(077);  // what the daemon writes (its settings hold a password hash)
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program, &actions, &attr, argv.data(), env.data());
  // The umask is restored right after the spawn, so the 077 mask applies only to the child.
  umask(old_mask);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Writes the pid and a newline, replacing any old contents. Returns false if open fails (including
// on a symlink), if the write is short, or if close fails.
bool write_pid(const std::string& dir, pid_t pid) {
  std::string path = dir + "/amuled.pid";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = std::to_string(pid) + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Returns 0 both when the daemon was already running and when it came up; every failure returns 1.
int start(const std::string& dir, std::string* message) {
  std::string host = conf_value(dir, "ECAddress");
  // A missing ECPort gives strtoul "" and so 0, which the check below rejects, just as it rejects
  // values above 65535.
  unsigned long port = std::strtoul(conf_value(dir, "ECPort").c_str(), nullptr, 10);
  // An empty or wildcard EC address is probed on the loopback address instead.
  if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
  if (port == 0 || port > 65535) {
    *message = "the daemon's amule.conf has no External Connections port (ECPort=)";
    return 1;
  }
  if (is_daemon_of(read_pid(dir), dir)) {
    *message = "the daemon is already running";
    return 0;
  }
  uid_t uid = 0;
  gid_t gid = 0;
  // Checked here as well as in spawn_daemon, so that a root-owned folder gets its own message
  // instead of the general start failure.
  if (!daemon_account(dir, &uid, &gid)) {
    *message = dir + " belongs to root: the daemon is never started as root";
    return 1;
  }
  pid_t pid = spawn_daemon(dir);
  if (pid < 0) {
    *message = std::string("cannot start ") + paths::kAmuled;
    return 1;
  }
  write_pid(dir, pid);
  // Each round first reaps the child without blocking; if it has already exited, start-up failed.
  // waited counts only the sleeps, so each slow port probe (up to 500 ms) makes the real wait
  // longer than 20 s.
  for (int waited = 0; waited < kWaitSeconds * 1000; waited += kStepMs) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *message = "the daemon ended at start-up; see " + dir + "/amuled.out";
      return 1;
    }
    if (port_answers(host, static_cast<unsigned>(port))) {
      *message = "the daemon is running";
      return 0;
    }
    usleep(kStepMs * 1000);
  }
  *message = "the daemon did not open its External Connections port within 20 s";
  return 1;
}

int stop(const std::string& dir, std::string* message) {
  // A missing, malformed or stale pid reads as not running. The pid file is removed and the call
  // still returns 0.
  pid_t pid = read_pid(dir);
  if (!is_daemon_of(pid, dir)) {
    unlink((dir + "/amuled.pid").c_str());
    *message = CONTRACT_SENTENCE_NOT_RUNNING;
    return 0;
  }
  kill(pid, SIGTERM);  // the daemon saves its settings, downloads and servers on the way out
  // Polls every 100 ms, at most 200 times, until the pid is no longer listed with this folder.
  for (int waited = 0; waited < kWaitSeconds * 1000 && is_daemon_of(pid, dir); waited += kStepMs) {
    usleep(kStepMs * 1000);
  }
  if (is_daemon_of(pid, dir)) {
    // SIGKILL gives the daemon no chance to save on the way out. stop returns 0 whether or not the
    // kill was needed.
    kill(pid, SIGKILL);
    *message = "the daemon did not stop within 20 s and was killed";
  } else {
    *message = "the daemon has stopped";
  }
  unlink((dir + "/amuled.pid").c_str());
  return 0;
}

}  // namespace

// A mode file that cannot be opened gives 0 with dir left empty. Otherwise its first line,
// trimmed, must be an absolute path to a folder holding amule.conf, and dir receives the resolved
// form of that path.
int mode_folder(const char* mode_file, std::string* dir, std::string* message) {
  dir->clear();
  std::ifstream in(mode_file);
  if (!in) return 0;
  std::string line;
  std::getline(in, line);
  std::string folder = base::trim(line);
  struct stat info;
  if (folder.empty() || folder[0] != '/' || stat((folder + "/amule.conf").c_str(), &info) != 0) {
    *message = std::string(mode_file) + " must name a folder that holds the daemon's amule.conf";
    return -1;
  }
  *dir = resolved(folder);
  return 0;
}

// An unknown action returns 2 and leaves message unchanged. status returns 0 when the daemon is
// running and 3 when it is stopped.
int service_action(const std::string& dir, const std::string& action, std::string* message) {
  if (action == "start") return start(dir, message);
  if (action == "stop") return stop(dir, message);
  if (action != "status") return 2;
  bool running = is_daemon_of(read_pid(dir), dir);
  *message = running ? "running" : "stopped";
  return running ? 0 : 3;
}

}  // namespace realdaemon

// Starting the daemon client and the appliance shell without a shell in between, word
// checks and joining, and the locked search state files.
#include "handlers/daemon_client.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "appliance_paths.h"
#include "executor/dispatch.h"

extern char** environ;

namespace {

// The client command line as the default build writes it, up to the client command.
const char kDefaultLinePrefix[] =
    "LD_LIBRARY_PATH=/usr/local/qv-pkgs/lib /usr/local/qv-pkgs/bin/amulecmd -c \"";
static_assert(sizeof kDefaultLinePrefix - 1 + kClientCommandMax + 1 == kCommandLineLimit,
              "client command limit follows from the default command line");

const char kLibraryVariable[] = "LD_LIBRARY_PATH=";

// The executor's environment with LD_LIBRARY_PATH set to the client's library folder.
std::vector<std::string> client_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, kLibraryVariable, sizeof kLibraryVariable - 1) == 0) continue;
    env.push_back(*entry);
  }
  env.push_back(std::string(kLibraryVariable) + paths::kClientLibDir);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

// Starts path with argv and envp; standard input and error on /dev/null, standard output
// on out_fd (or /dev/null when out_fd < 0). Returns 0 or the error number.
int spawn(std::vector<std::string>& argv, std::vector<std::string>& env, int out_fd, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  posix_spawn_file_actions_addopen(&actions, 0, paths::kDevNull, O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, paths::kDevNull, O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, paths::kDevNull, O_WRONLY, 0);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  int error = posix_spawn(pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

void wait_for(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void lock_whole_file(int fd, short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &lock) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool has_word(int count, int index) { return index >= 0 && index < count; }

bool word_in(const char* word, const char* const* list) {
  for (; *list; ++list) {
    if (std::strcmp(word, *list) == 0) return true;
  }
  return false;
}

std::string join_words(const char* head, int count, char** words, int first) {
  std::string joined = head;
  for (int i = first; i < count; ++i) {
    joined += ' ';
    joined += words[i];
  }
  return joined;
}

bool client_command_fits(const std::string& command) {
  return command.size() <= kClientCommandMax;
}

int client_start(const std::string& command, ClientRun* run) {
  if (!client_command_fits(command)) return kStatusExecError;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return kStatusExecError;
  std::vector<std::string> argv = {paths::kClient, "-c", command};
  std::vector<std::string> env = client_environment();
  int error = spawn(argv, env, pipe_fds[1], &run->pid);
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    return kStatusExecError;
  }
  reader_init(&run->output, pipe_fds[0]);
  return kStatusOk;
}

void client_finish(ClientRun* run) {
  close(run->output.fd);
  wait_for(run->pid);
}

int run_labelled(const std::string& command, bool cut_line_end) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_labelled(&run.output, cut_line_end);
  client_finish(&run);
  return kStatusOk;
}

int run_tab_rows(const std::string& command, const TabRowShape& shape) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_tab_rows(&run.output, shape);
  client_finish(&run);
  return kStatusOk;
}

int run_confirmation(const std::string& command, const char* failure_text, bool cut_line_end) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_confirmation(&run.output, failure_text, cut_line_end);
  client_finish(&run);
  return kStatusOk;
}

int run_download_verdict(const std::string& command) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_download_verdict(&run.output);
  client_finish(&run);
  return kStatusOk;
}

int run_status_ok(const std::string& command) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  add_status_ok_record();
  client_finish(&run);
  return kStatusOk;
}

namespace {

// Opens a state file for writing without truncating it. Only a regular file will do: a
// symbolic link is never followed, and a FIFO or device planted at the path in the world-
// writable folder is refused (opening without O_NONBLOCK would wait forever on a FIFO).
int open_state_file(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_SYNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0777);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int write_state_file(const char* path, int count, char** words, int first) {
  int fd = open_state_file(path);
  if (fd < 0) return -1;
  lock_whole_file(fd, F_WRLCK);
  if (ftruncate(fd, 0) != 0) {
  }
  std::string content;
  for (int i = first; i < count; ++i) {
    if (i > first) content += ' ';
    content += words[i];
  }
  write_all(fd, content.data(), content.size());
  fsync(fd);
  lock_whole_file(fd, F_UNLCK);
  close(fd);
  return 0;
}

int run_package_command(const char* action) {
  std::string shell_command = std::string("package ") + paths::kInitScript + " " + action;
  std::vector<std::string> argv = {paths::kQvsh, "-p", "100", "-e", shell_command};
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.push_back(*entry);
  pid_t pid;
  if (spawn(argv, env, -1, &pid) != 0) return kStatusExecError;
  wait_for(pid);
  return kStatusOk;
}

// Starting the daemon client and the appliance shell without a shell in between, word
// checks and joining, and the locked search state files.
#include "handlers/daemon_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "appliance_paths.h"
#include "base/base.h"
#include "checkedfile/checked_file.h"
#include "executor/dispatch.h"
#include "executor/result_document.h"

extern char** environ;

namespace {

// The client command line as the default build writes it, up to the client command.
constexpr char kDefaultLinePrefix[] =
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

// True once the child has ended and is reaped.
bool reaped(pid_t pid) {
  int status;
  pid_t done;
  do {
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done != 0;  // ended, or not a child of ours (nothing to wait for)
}

// Without a process descriptor (kernels before 5.3) the child's end is looked for after
// pauses that start short and double up to the longest.
constexpr long long kFirstPauseUs = 100;
constexpr long long kLongestPauseUs = 20000;

// True once the child has ended (and is reaped); false if it is still running at deadline.
// A process descriptor wakes the wait the moment the child ends; no signal is involved.
bool reaped_by(pid_t pid, long long deadline_us) {
  if (reaped(pid)) return true;
  int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  base_backoff backoff;
  base_backoff_start(&backoff, kFirstPauseUs, kLongestPauseUs);
  bool done;
  while (!(done = reaped(pid))) {
    long long left = deadline_us - base_monotonic_us();
    if (left <= 0) break;
    if (pid_fd >= 0) {
      pollfd end = {pid_fd, POLLIN, 0};
      poll(&end, 1, static_cast<int>(std::min(left / 1000 + 1, 3600000LL)));
      continue;
    }
    base_backoff_wait(&backoff, left);
  }
  if (pid_fd >= 0) close(pid_fd);
  return done;
}

// Waits for the child until deadline_us; a child still running then is killed and reaped.
// True when it ended in time.
bool wait_until(pid_t pid, long long deadline_us) {
  if (reaped_by(pid, deadline_us)) return true;
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace

bool has_word(int count, int index) { return index >= 0 && index < count; }

bool word_in(const char* word, const char* const* list) {
  for (; *list; ++list) {
    if (std::strcmp(word, *list) == 0) return true;
  }
  return false;
}

bool whole_in(const char* word, long min, long max) {
  uint64_t value = 0;
  return min >= 0 && base_parse_whole(word, std::strlen(word), 9, static_cast<uint64_t>(min),
                                      static_cast<uint64_t>(max), &value) == 1;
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
  long long deadline = base_monotonic_us() + client_run_limit_us();
  int error = spawn(argv, env, pipe_fds[1], &run->pid);
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    return kStatusExecError;
  }
  reader_init(&run->output, pipe_fds[0]);
  run->output.deadline_us = deadline;
  return kStatusOk;
}

int client_finish(ClientRun* run) {
  close(run->output.fd);
  bool in_time = wait_until(run->pid, run->output.deadline_us) && !run->output.timed_out;
  if (in_time) return kStatusOk;
  result_drop_request_records();
  return kStatusExecError;
}

int run_labelled(const std::string& command, bool cut_line_end) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_labelled(&run.output, cut_line_end);
  return client_finish(&run);
}

int run_tab_rows(const std::string& command, const TabRowShape& shape) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_tab_rows(&run.output, shape);
  return client_finish(&run);
}

int run_confirmation(const std::string& command, const char* failure_text, bool cut_line_end) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_confirmation(&run.output, failure_text, cut_line_end);
  return client_finish(&run);
}

int run_download_verdict(const std::string& command) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  read_download_verdict(&run.output);
  return client_finish(&run);
}

int run_status_ok(const std::string& command) {
  ClientRun run;
  if (client_start(command, &run) != kStatusOk) return kStatusExecError;
  add_status_ok_record();
  return client_finish(&run);
}

int write_state_file(const char* path, int count, char** words, int first) {
  std::string content;
  for (int i = first; i < count; ++i) {
    if (i > first) content += ' ';
    content += words[i];
  }
  // Only a file that cannot be used fails the request; a failed write does not.
  return checked_file::write_state_file(path, content, 0777, true) < 0 ? -1 : 0;
}

int run_package_command(const char* action) {
  std::string shell_command = std::string("package ") + paths::kInitScript + " " + action;
  std::vector<std::string> argv = {paths::kQvsh, "-p", "100", "-e", shell_command};
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.push_back(*entry);
  pid_t pid;
  long long deadline = base_monotonic_us() + client_run_limit_us();
  base_allow_every_core();  // the daemon that the init script starts must not inherit one core
  if (spawn(argv, env, -1, &pid) != 0) return kStatusExecError;
  return wait_until(pid, deadline) ? kStatusOk : kStatusExecError;
}

// Helpers for end-to-end tests: run a built program as its caller would, and handle files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string out;   // everything the program wrote to standard output
  std::string err;   // everything it wrote to standard error
  int exit_code = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] is the program path
  std::vector<std::string> env;   // the whole environment ("NAME=value")
  std::string input;              // fed to standard input, then closed
  std::string cwd;                // working directory; empty: the test's own
  int timeout_seconds = 30;       // the program is killed after this long
};

RunResult run_program(const RunOptions& options);

// The test process's own environment, with `extra` entries added or replacing.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

// Runs argv (no input) in that environment with `extra`, killed after `timeout_seconds`.
RunResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
                      int timeout_seconds = 30);

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& content, int mode = 0644);
void make_dirs(const std::string& path);      // mkdir -p
void remove_tree(const std::string& path);    // rm -rf
std::string make_temp_dir();                  // a fresh directory under TMPDIR or /tmp

// The process id of whoever listens at the unix socket (its peer credentials), or 0 when none
// answers there (or the path is empty).
pid_t socket_peer_pid(const std::string& path);

// Runs `body` with this process kept to the core it runs on, as the gateway keeps a request's
// programs (programs started in `body` inherit that core), then gives it its cores back.
// False when the process could not be kept to one core; `body` runs all the same.
bool on_one_core(const std::function<void()>& body);

}  // namespace testing_support

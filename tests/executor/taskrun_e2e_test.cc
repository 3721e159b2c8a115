// taskrun run as its callers run it: from the shell with arguments, and from the gateway
// with SERVICE set and request lines on standard input.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "appliance_paths.h"
#include "tests/support/process.h"

// Runs the taskrun executor as a separate process and checks the exact document it prints, its
// empty standard error and its exit status. Two launch paths are used: run_arguments and
// run_service hand a whole input string and a timeout to testing_support::run_program, while
// start_taskrun spawns the child on raw pipes so a test can watch it mid-run, poll its output and
// then reap it with finish. Every launch builds its environment through environment(), which
// strips any inherited SERVICE, so only the cases that add one run in service mode. The fixture
// removes the debug marker before and after each test, because while it exists taskrun is held at
// start-up.
extern char** environ;

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;

// The test's environment without SERVICE, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  // Walks the process environment block and drops an entry only when it begins with exactly
  // SERVICE=, so an entry such as SERVICE_X=1 or service=Web is kept.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "SERVICE=", 8) != 0) env.emplace_back(*e);
  }
  // extra is appended after the copied entries, so a SERVICE given in extra is the only one the
  // child sees.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult run_arguments(const std::vector<std::string>& arguments, const std::string& input = "") {
  RunOptions options;
  options.argv.push_back(TASKRUN_PATH);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // No SERVICE at all: taskrun takes its requests from the arguments, and any input only shows
  // that it is not read (see NoRequestGivesTheEmptyDocument).
  options.env = environment({});
  options.input = input;
  options.timeout_seconds = 20;
  return testing_support::run_program(options);
}

RunResult run_service(const std::string& input, const std::string& service = "SERVICE=Web") {
  RunOptions options;
  options.argv = {TASKRUN_PATH};
  // The SERVICE entry is a parameter so that a case can pass SERVICE= with an empty value; USER,
  // ADDR and UNIQUE are the other variables the gateway's recorded env.txt shows.
  options.env = environment({service, "USER=admin", "ADDR=127.0.0.1", "UNIQUE=token"});
  options.input = input;
  options.timeout_seconds = 20;
  return testing_support::run_program(options);
}

// The keys of one request that made no record.
std::string no_records(int index, int code, const std::string& message) {
  // Example: no_records(4, 1, kNotFound) gives "qvshdata4": [ ], "errno4": 1, "errmsg4": "Command
  // not found"; the index may be negative, so -3 gives qvshdata-3.
  const std::string n = std::to_string(index);
  return "\"qvshdata" + n + "\": [ ], \"errno" + n + "\": " + std::to_string(code) + ", \"errmsg" + n + "\": \"" +
         message + "\"";
}

std::string document(const std::vector<std::string>& members) {
  std::string text = "{";
  // Members follow a leading blank and are separated by ", ". Two members a and b give "{ a, b
  // }\n", and an empty list gives "{ }\n", which is the text taskrun prints when it has no
  // request.
  for (std::size_t i = 0; i < members.size(); ++i) text += (i == 0 ? " " : ", ") + members[i];
  return text + " }\n";
}

const char kNotFound[] = "Command not found";
const char kExecError[] = "Execute error";

class TaskrunTest : public ::testing::Test {
 protected:
  // A marker left behind by an earlier test would hold taskrun at start-up, so every test begins
  // and ends without one.
  void SetUp() override { unlink(paths::kDebugMarker); }
  void TearDown() override { unlink(paths::kDebugMarker); }
};

TEST_F(TaskrunTest, NoRequestGivesTheEmptyDocument) {
  struct Case {
    const char* name;
    RunResult result;
  };
  // Each RunResult is produced while the array is built, so all five runs happen before any check;
  // the name labels a failing expectation.
  const Case cases[] = {
      {"no arguments", run_arguments({})},
      {"argument mode ignores standard input", run_arguments({}, "amule_bogus|js 0\n")},
      {"service mode, empty input", run_service("")},
      {"service mode, SERVICE empty", run_service("", "SERVICE=")},
      {"service mode, lines without |js", run_service("amule_bogus\nwrite\nexit\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.out, "{ }\n") << c.name;
    EXPECT_EQ(c.result.err, "") << c.name;
    EXPECT_EQ(c.result.exit_code, 0) << c.name;
  }
}

TEST_F(TaskrunTest, ArgumentMode) {
  struct Case {
    std::vector<std::string> arguments;
    std::string want;
  };
  // The 1500 leading blanks push the name past the 1024-byte mark named below, while staying well
  // under the 8192-character limit of the last case.
  const std::string long_argument = std::string(1500, ' ') + "amule_bogus";
  // errno 1 comes only from a first word that matches no command exactly, and case and trailing
  // letters count, as AMULE_DISCONNECT and amule_disconnectx show. Empty, blank and quoted texts
  // give errno 2. In argument mode "|js 9" is plain text, so that argument keeps index 1.
  const Case cases[] = {
      {{"amule_disconnect bogus", "amule_bogus"},
       document({no_records(0, 2, kExecError), no_records(1, 1, kNotFound)})},
      {{"amule_bogus", "AMULE_DISCONNECT", "amule_disconnectx", "", "   ", "\"amule_disconnect\" ed2k"},
       document({no_records(0, 1, kNotFound), no_records(1, 1, kNotFound), no_records(2, 1, kNotFound),
                 no_records(3, 2, kExecError), no_records(4, 2, kExecError), no_records(5, 2, kExecError)})},
      {{"amule_info_dl", "amule_connect now kad"}, document({no_records(0, 2, kExecError), no_records(1, 2, kExecError)})},
      // The request line grows past 1024 bytes: the command name after the blanks is found.
      {{long_argument, "amule_bogus |js 9"}, document({no_records(0, 1, kNotFound), no_records(1, 1, kNotFound)})},
      // Only the first 8192 characters of a command text are looked at.
      {{std::string(8192, ' ') + "amule_bogus"}, document({no_records(0, 2, kExecError)})},
  };
  for (const Case& c : cases) {
    RunResult result = run_arguments(c.arguments);
    // The label is cut to 40 characters because two first arguments are 1511 and 8203 characters
    // long.
    EXPECT_EQ(result.out, c.want) << c.arguments[0].substr(0, 40);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST_F(TaskrunTest, ServiceModeIndexes) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // The number after |js becomes the key's index, whatever the line's position. In the merging
  // case index 3 keeps its data key where it first appeared, but its errno and errmsg come from
  // the later "q" line (2, Execute error, replacing not found) and are placed after index 4's
  // keys.
  const Case cases[] = {
      {"index and last", "amule_bogus|js 7 last\n", document({no_records(7, 1, kNotFound)})},
      {"first line without index", "amule_bogus|js\n", document({no_records(0, 1, kNotFound)})},
      {"missing index keeps the previous one", "amule_disconnect bogus|js 5\namule_bogus|js x\n",
       document({no_records(5, 1, kNotFound)})},
      {"negative index and sign", "amule_bogus|js -3\namule_bogus|js +4\n",
       document({no_records(-3, 1, kNotFound), no_records(4, 1, kNotFound)})},
      {"lines without |js leave no trace", "amule_bogus\namule_bogus|js 2 last\nwrite\nexit\n",
       document({no_records(2, 1, kNotFound)})},
      {"same index merges, later status last",
       "amule_bogus|js 3\namule_disconnect x|js 4\n\"q\"|js 3 last\n",
       document({"\"qvshdata3\": [ ]", no_records(4, 2, kExecError), "\"errno3\": 2, \"errmsg3\": \"Execute error\""})},
      {"text ends at the last |, index follows the first |js", "amule_bogus x|js 2|js 9\n",
       document({no_records(2, 1, kNotFound)})},
      {"nothing before |js", "|js 1\n", document({no_records(1, 2, kExecError)})},
      {"final line without newline", "amule_bogus|js 6 last", document({no_records(6, 1, kNotFound)})},
      {"long line", std::string(5000, ' ') + "amule_bogus|js 8\n", document({no_records(8, 1, kNotFound)})},
  };
  for (const Case& c : cases) {
    RunResult result = run_service(c.input);
    EXPECT_EQ(result.out, c.want) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.exit_code, 0) << c.name;
  }
}

// taskrun started with pipes on descriptors 0 and 1 (and /dev/null on 2), or with 0 closed.
struct Child {
  // Stays -1 when a pipe or posix_spawn fails; each test asserts it is positive before using the
  // descriptors.
  pid_t pid = -1;
  int input = -1;   // write end of its standard input
  int output = -1;  // read end of its standard output
};

Child start_taskrun(std::vector<std::string> arguments, const std::vector<std::string>& env_extra, bool close_input) {
  int in[2], out[2];
  Child child;
  // Both pipes are close-on-exec, so the child keeps only the copies the file actions place on 0
  // and 1. The test's ends do not leak into it, and it sees end of input once in[1] is closed. On
  // a pipe failure the Child comes back with pid -1.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (close_input) {
    // With descriptor 0 closed, taskrun starts without any standard input, which is the case
    // ClosedInputGivesTheEmptyDocument checks.
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Standard error goes to /dev/null, so runs started here never check it.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env = environment(env_extra);
  std::vector<char*> envp;
  // envp and argv point into env and arguments, which stay alive until posix_spawn has returned.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  arguments.insert(arguments.begin(), TASKRUN_PATH);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn reports failure through its return value, not errno; pid is reset to -1 so callers
  // see the failure.
  if (posix_spawn(&child.pid, TASKRUN_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. If out[1] stayed open here, finish's read loop would never
  // see end of file.
  close(in[0]);
  close(out[1]);
  child.input = in[1];
  child.output = out[0];
  return child;
}

bool output_ready(int fd, int timeout_ms) {
  pollfd p = {fd, POLLIN, 0};
  // True only when poll reports the descriptor ready. A timeout of 0 makes this a check that does
  // not block, and an error return of -1 counts as not ready.
  return poll(&p, 1, timeout_ms) > 0;
}

// Reads the child's output to its end and reaps it; returns the output.
std::string finish(Child& child, int* status) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(child.output, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(child.output);
  // input is -1 when the caller has already closed it, so it is not closed twice.
  if (child.input >= 0) close(child.input);
  // Retried only on EINTR; status then holds what the caller's WIFEXITED checks read.
  while (waitpid(child.pid, status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

TEST_F(TaskrunTest, DebugMarkerHoldsStartUp) {
  const std::string marker = paths::kDebugMarker;
  // The marker's folder may not exist yet, so everything before the last slash is created.
  testing_support::make_dirs(marker.substr(0, marker.rfind('/')));
  testing_support::write_file(marker, "");
  Child child = start_taskrun({}, {"SERVICE=Web"}, false);
  ASSERT_GT(child.pid, 0);
  const std::string line = "amule_bogus|js 4 last\n";
  // The line is written before the wait, so a taskrun that read input would drain the pipe, and
  // the FIONREAD check below would see it.
  ASSERT_EQ(write(child.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running.
  EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "taskrun ended while the marker existed";
  EXPECT_FALSE(output_ready(child.output, 0)) << "taskrun wrote while the marker existed";
  int unread = 0;
  // FIONREAD on the write end gives the bytes still buffered in the pipe; all 22 bytes of the line
  // must remain.
  ASSERT_EQ(ioctl(child.input, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, static_cast<int>(line.size())) << "taskrun read input while the marker existed";

  // Removing the marker releases taskrun. Closing the input then gives it end of input after the
  // one line, and input is set to -1 so that finish does not close it again.
  unlink(marker.c_str());
  close(child.input);
  child.input = -1;
  EXPECT_EQ(finish(child, &status), document({no_records(4, 1, kNotFound)}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Anyone may create files in the marker's folder: a marker that is not a regular file with
// a single name, owned by taskrun's user or root, is ignored and taskrun does not wait.
TEST_F(TaskrunTest, ForeignDebugMarkerIsIgnored) {
  const std::string marker = paths::kDebugMarker;
  const std::string own_file = marker + ".own";
  testing_support::make_dirs(marker.substr(0, marker.rfind('/')));
  struct Case {
    const char* what;
    // plant creates the marker in one way and returns 0 on success; own_file is a regular file
    // owned by the test's user, and both links point at it.
    int (*plant)(const std::string& marker, const std::string& own_file);
  };
  const Case cases[] = {
      {"another user's file",
       [](const std::string& m, const std::string&) {
         testing_support::write_file(m, "");
         // Ownership goes to uid and gid 65534; giving a file to another user needs root, hence
         // the skip below.
         return chown(m.c_str(), 65534, 65534);
       }},
      {"hard link", [](const std::string& m, const std::string& own) { return link(own.c_str(), m.c_str()); }},
      {"symbolic link", [](const std::string& m, const std::string& own) { return symlink(own.c_str(), m.c_str()); }},
      {"FIFO", [](const std::string& m, const std::string&) { return mkfifo(m.c_str(), 0666); }},
  };
  for (const Case& c : cases) {
    // Without root the chown case cannot be set up, so it is skipped rather than failed.
    if (geteuid() != 0 && std::string(c.what) == "another user's file") continue;
    // own_file is recreated and the old marker removed each round, so every case starts alike;
    // link, symlink and mkfifo fail if the name already exists.
    testing_support::write_file(own_file, "");
    unlink(marker.c_str());
    ASSERT_EQ(c.plant(marker, own_file), 0) << c.what;
    RunOptions options;
    options.argv = {TASKRUN_PATH};
    options.env = environment({"SERVICE=Web"});
    options.input = "amule_bogus|js 4 last\n";
    // The limit is shorter than the 20 seconds used elsewhere, so a taskrun that held on the
    // marker fails the case quickly.
    options.timeout_seconds = 5;
    RunResult result = testing_support::run_program(options);
    EXPECT_EQ(result.out, document({no_records(4, 1, kNotFound)})) << c.what;
    EXPECT_EQ(result.exit_code, 0) << c.what;
  }
  // The marker itself is left for TearDown to remove.
  unlink(own_file.c_str());
}

TEST_F(TaskrunTest, ClosedInputGivesTheEmptyDocument) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {{"service mode", {"SERVICE=Web"}}, {"argument mode", {}}};
  for (const Case& c : cases) {
    // Both modes get the argument amule_bogus, yet with descriptor 0 closed the expected output is
    // still the empty document.
    Child child = start_taskrun({"amule_bogus"}, c.env, true);
    ASSERT_GT(child.pid, 0);
    int status = 0;
    EXPECT_EQ(finish(child, &status), "{ }\n") << c.name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
  }
}

TEST_F(TaskrunTest, ReaderGoneStillExitsZero) {
  Child child = start_taskrun({}, {"SERVICE=Web"}, false);
  ASSERT_GT(child.pid, 0);
  // The read end is closed before any input, so taskrun's write of its document meets a pipe
  // without a reader, which raises SIGPIPE by default. The test still requires a normal exit with
  // status 0.
  close(child.output);
  const std::string line = "amule_bogus|js 0\n";
  ASSERT_EQ(write(child.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // Closing the input gives taskrun end of input after the single line, so it goes on to finish.
  close(child.input);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

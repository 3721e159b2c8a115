#include "tests/gateway/gateway_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace gateway_test {

using testing_support::RunOptions;
using testing_support::RunResult;

// NOT_FOR_THE_EXECUTOR is always added so that tests can check the gateway drops it. CONTENT_TYPE
// and CONTENT_LENGTH are set only for POST.
std::vector<std::string> cgi_environment(const Request& request) {
  std::vector<std::string> env = {
      "GATEWAY_INTERFACE=CGI/1.1", "PATH=/usr/bin:/bin", "SERVER_SOFTWARE=test",
      "REQUEST_METHOD=" + request.method, "QUERY_STRING=" + request.query,
      "NOT_FOR_THE_EXECUTOR=1"};
  if (request.method == "POST") {
    env.push_back("CONTENT_TYPE=" + request.content_type);
    // "-" means the body's real length, so "c0=amule_status" gives CONTENT_LENGTH=15. Any other
    // text, such as "-1" or "99", is passed unchanged.
    std::string length = request.content_length == "-" ? std::to_string(request.body.size())
                                                       : request.content_length;
    if (!length.empty()) env.push_back("CONTENT_LENGTH=" + length);
  }
  if (!request.cookie.empty()) env.push_back("HTTP_COOKIE=" + request.cookie);
  if (!request.remote_addr.empty()) env.push_back("REMOTE_ADDR=" + request.remote_addr);
  env.insert(env.end(), request.extra_env.begin(), request.extra_env.end());
  return env;
}

void clean_appliance_state() {
  // Run in both SetUp and TearDown so that no state file from one test reaches the next; unlink
  // failing on an absent file is ignored.
  for (const char* path : {paths::kLauncher, paths::kAuditSwitch, paths::kAuditLog,
                           paths::kAuditLogFallback, paths::kSessionStore,
                           paths::kAllowedHosts}) {
    unlink(path);
  }
}

void GatewayTest::SetUp() {
  clean_appliance_state();
  dir_ = testing_support::make_temp_dir();
  // cmdgate runs ./taskrun from its working directory, so this symlink is what it starts.
  ASSERT_EQ(0, symlink(FAKE_TASKRUN_PATH, (dir_ + "/taskrun").c_str()));
}

void GatewayTest::TearDown() {
  clean_appliance_state();
  testing_support::remove_tree(dir_);
}

RunResult GatewayTest::run(const Request& request) {
  RunOptions options;
  options.argv = {CMDGATE_PATH};
  options.env = cgi_environment(request);
  options.input = request.body;
  options.cwd = dir_;
  options.timeout_seconds = 20;
  return testing_support::run_program(options);
}

std::string GatewayTest::recorded(const std::string& name) const {
  return testing_support::read_file(dir_ + "/" + name);
}

bool GatewayTest::executor_ran() const {
  return testing_support::file_exists(dir_ + "/argv.txt");
}

void GatewayTest::set_mode(const std::string& mode) const {
  testing_support::write_file(dir_ + "/mode", mode + "\n");
}

std::string create_session(const std::vector<std::string>& args) {
  RunOptions options;
  options.argv = {UAMCTL_PATH, "create"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = testing_support::environment_with({});
  RunResult r = testing_support::run_program(options);
  EXPECT_EQ(0, r.exit_code) << r.err;
  // The token is printed on one line; the line feed is dropped so that it can go straight into a
  // cookie.
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

pid_t start_gateway(const std::string& dir, const Request& request,
                    const std::vector<std::string>& wrapper) {
  // With a wrapper, argv[0] is the wrapper program and cmdgate is its last argument.
  std::vector<std::string> env = cgi_environment(request), args = wrapper;
  args.push_back(CMDGATE_PATH);
  std::vector<char*> envp, argv;
  // The pointers refer into env and args, which live until this function returns, past
  // posix_spawn.
  for (auto& e : env) envp.push_back(&e[0]);
  for (auto& a : args) argv.push_back(&a[0]);
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changing directory first makes the relative "response" path and ./taskrun resolve inside dir.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "response", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Closes every descriptor from 3 up, so cmdgate starts with only 0, 1 and 2, where 2 is
  // inherited from the test process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // argv[0] is used as a path and not searched for, so a wrapper must be given by its full path.
  // pid is reset to -1 on any spawn error.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool wait_until(pid_t pid, time_t deadline) {
  int status = 0;
  // Polls every 10 ms. A signal or a nonzero exit also returns false.
  while (time(nullptr) <= deadline) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  // Once past the deadline, the child is killed and reaped so that no zombie outlives the test.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

}  // namespace gateway_test

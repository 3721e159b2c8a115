/*
 * Helpers for the end-to-end handler tests. run_taskrun starts the built taskrun with one argument
 * per request and returns its single output line. document builds the exact text expected for one
 * request at index 0. HandlerRun::check resets the client, sets what it prints, compares taskrun's
 * output with document(records, status), and then compares the commands the client received.
 * client_commands reads the recorded calls for those commands.
 */
#include "tests/handlers/e2e_support.h"

#include "appliance_paths.h"
#include "tests/support/process.h"

namespace handlers_e2e {

std::string document(const std::string& records, int status) {
  // status indexes this table directly, so it must be 0 to 3; for example, status 2 gives
  // "errno0": 2 and "errmsg0": "Execute error".
  static const char* const kMessages[] = {"OK", "Command not found", "Execute error",
                                          "The setting is not correct"};
  std::string array = records.empty() ? "[ ]" : "[ " + records + " ]";
  return "{ \"qvshdata0\": " + array + ", \"errno0\": " + std::to_string(status) +
         ", \"errmsg0\": \"" + kMessages[status] + "\" }";
}

std::string run_taskrun(const std::vector<std::string>& requests, const std::string& input) {
  testing_support::RunOptions options;
  options.argv = {TASKRUN_BINARY};
  options.argv.insert(options.argv.end(), requests.begin(), requests.end());
  // A library path of the caller's own must not reach the client.
  options.env = {"PATH=/usr/bin:/bin", "LD_LIBRARY_PATH=/caller/lib"};
  if (!input.empty()) options.env.push_back("SERVICE=Web");
  options.input = input;
  options.timeout_seconds = 20;
  testing_support::RunResult result = testing_support::run_program(options);
  EXPECT_EQ(result.exit_code, 0);
  std::string out = result.out;
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void HandlerRun::SetUp() {
  testing_support::make_dirs(paths::kDataRoot);
  ASSERT_TRUE(stub_client::install());
  stub_client::reset();
}

void HandlerRun::check(const Case& c) {
  SCOPED_TRACE("request: " + c.request);
  stub_client::reset();
  stub_client::set_output(c.output);
  EXPECT_EQ(run_taskrun({c.request}), document(c.records, c.status));
  std::vector<std::string> want;
  if (!c.command.empty()) want.push_back(c.command);
  EXPECT_EQ(client_commands(), want);
}

std::vector<std::string> HandlerRun::client_commands() {
  std::vector<std::string> commands;
  for (const stub_client::Call& call : stub_client::read_calls()) {
    EXPECT_EQ(call.args.size(), 2u);
    EXPECT_EQ(call.library, paths::kClientLibDir);
    // A call with the wrong argument count has already failed the check above and is skipped, so
    // args[1] is never read out of range.
    if (call.args.size() != 2) continue;
    EXPECT_EQ(call.args[0], "-c");
    commands.push_back(call.args[1]);
  }
  return commands;
}

}  // namespace handlers_e2e

// Runs cmdgate as a web server would: a CGI environment, the body on standard input and a
// working directory that holds the recording stand-in ./taskrun.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/support/process.h"

namespace gateway_test {

// What a successful run writes around the executor's output.
inline const std::string kHeader =
    "Content-Type: text/javascript\nPragma: no-cache\nCache-Control: no-cache\n\n(\n";
inline const std::string kDocument = "{ \"fake\": true }\n";
inline const std::string kSuccess = kHeader + kDocument + ")\n";

struct Request {
  std::string method = "GET";
  std::string query;
  std::string body;           // POST only
  std::string content_type = "application/x-www-form-urlencoded";
  std::string content_length = "-";  // "-": the body's length; empty: not set
  std::string cookie;         // HTTP_COOKIE; empty: not set
  std::string remote_addr = "192.0.2.7";  // empty: not set
  std::vector<std::string> extra_env;     // more variables, "NAME=value"
};

// A GET request with `query`.
inline Request get(const std::string& query, const std::string& method = "GET") {
  Request request;
  request.method = method;
  request.query = query;
  return request;
}

// The CGI environment for `request`, plus one variable the gateway must not pass on.
std::vector<std::string> cgi_environment(const Request& request);

// Removes everything the tests put under the appliance root.
void clean_appliance_state();

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  testing_support::RunResult run(const Request& request);
  std::string recorded(const std::string& name) const;  // a file the stand-in wrote
  bool executor_ran() const;
  void set_mode(const std::string& mode) const;          // the stand-in's behaviour

  std::string dir_;  // the gateway's working directory
};

// "uamctl create USER ADDR [options]": the new session's token, without the line feed.
std::string create_session(const std::vector<std::string>& args);

// Starts cmdgate (behind `wrapper`, a program and its arguments, if any) in `dir` with only
// the standard descriptors open; its response goes to dir/response.
pid_t start_gateway(const std::string& dir, const Request& request,
                    const std::vector<std::string>& wrapper = {});

// Waits for `pid` up to `deadline`, killing it after that. True when it exited with 0.
bool wait_until(pid_t pid, time_t deadline);

}  // namespace gateway_test

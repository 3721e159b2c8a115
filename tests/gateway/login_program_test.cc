// The login program as the web server runs it: requests from another site or to a foreign
// host name are refused before a password is looked at, and a password set from the shell
// ends the sessions made with the old one.
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace gateway_test {
namespace {

using testing_support::RunOptions;
using testing_support::RunResult;

// Drives the login program in two ways: from the shell with --set-user, storing a password read
// from standard input, and as a web request built by cgi_environment. Live sessions are counted
// through uamctl's list output.
class LoginProgramTest : public ::testing::Test {
 protected:
  // The password set here must match the "right+pw" form body in log_in, where "+" decodes to a
  // blank, so every login that passes the site checks succeeds.
  void SetUp() override {
    clean_appliance_state();
    unlink(paths::kDemoUsers);
    ASSERT_EQ(0, set_password("admin", "right pw").exit_code);
  }
  void TearDown() override {
    clean_appliance_state();
    unlink(paths::kDemoUsers);
    unlink(paths::kLoginFailureLog);
  }
  static RunResult set_password(const std::string& user, const std::string& password) {
    RunOptions options;
    options.argv = {LOGIN_PATH, "--set-user", user};
    options.env = testing_support::environment_with({});
    // The new password goes in on standard input as one newline-terminated line, not on the
    // command line.
    options.input = password + "\n";
    return testing_support::run_program(options);
  }
  // Logs in as admin from 127.0.0.1 to the server on 127.0.0.1:8080, `headers` added.
  static RunResult log_in(const std::vector<std::string>& headers) {
    Request request;
    request.method = "POST";
    request.body = "user=admin&password=right+pw";
    request.remote_addr = "127.0.0.1";
    request.extra_env = {"SERVER_ADDR=127.0.0.1", "SERVER_PORT=8080"};
    // Headers are appended as ready-made CGI variables such as HTTP_ORIGIN=..., so an empty list
    // gives a request with no Host, Origin or fetch-site header.
    request.extra_env.insert(request.extra_env.end(), headers.begin(), headers.end());
    RunOptions options;
    options.argv = {LOGIN_PATH};
    options.env = cgi_environment(request);
    options.input = request.body;
    return testing_support::run_program(options);
  }
  static int live_sessions() {
    RunOptions list;
    list.argv = {UAMCTL_PATH, "list"};
    list.env = testing_support::environment_with({});
    std::string out = testing_support::run_program(list).out;
    // uamctl list prints one line per live session, so counting newlines gives the count; for
    // example, two admin logins plus bob's session give 3.
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  }
};

TEST_F(LoginProgramTest, ForeignRequestsOpenNoSession) {
  // Each case holds the headers a browser would send and a word the 403 body must contain, showing
  // which check refused it.
  struct Case { const char* name; std::vector<std::string> headers; const char* reason; };
  const Case cases[] = {
      {"form posted from another port", {"HTTP_HOST=127.0.0.1:8080", "HTTP_SEC_FETCH_SITE=same-site",
                                         "HTTP_ORIGIN=http://127.0.0.1:9090"}, "another site"},
      {"foreign origin, older browser", {"HTTP_HOST=127.0.0.1:8080",
                                         "HTTP_ORIGIN=http://attacker.example"}, "another site"},
      {"rebinding page", {"HTTP_HOST=rebind.attacker.example:8080", "HTTP_SEC_FETCH_SITE=same-origin",
                          "HTTP_ORIGIN=http://rebind.attacker.example:8080"}, "host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = log_in(c.headers);
    // rfind at position 0 matches only at the very start, so this checks that the response begins
    // with the 403 status and plain-text type.
    EXPECT_EQ(0u, r.out.rfind("Status: 403 Forbidden\nContent-Type: text/plain", 0)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.reason));
    EXPECT_EQ(std::string::npos, r.out.find("Set-Cookie"));
  }
  // No session exists after the three refusals, and the matching request then succeeds, so the
  // refusals came from the headers and not from the password.
  EXPECT_EQ(0, live_sessions());
  RunResult own = log_in({"HTTP_HOST=127.0.0.1:8080", "HTTP_SEC_FETCH_SITE=same-origin",
                          "HTTP_ORIGIN=http://127.0.0.1:8080"});
  EXPECT_EQ(0u, own.out.rfind("Status: 200 OK\nSet-Cookie: authtok=", 0)) << own.out;
  EXPECT_EQ(1, live_sessions());
}

TEST_F(LoginProgramTest, NewPasswordEndsTheUsersSessions) {
  ASSERT_EQ(0u, log_in({}).out.rfind("Status: 200 OK", 0));
  ASSERT_EQ(0u, log_in({}).out.rfind("Status: 200 OK", 0));
  create_session({"bob", "127.0.0.1"});
  ASSERT_EQ(3, live_sessions());
  // Resetting admin's password leaves 3 - 2 = 1 session, bob's, so only the named user's sessions
  // end.
  ASSERT_EQ(0, set_password("admin", "new pw").exit_code);
  EXPECT_EQ(1, live_sessions());  // bob's
}

}  // namespace
}  // namespace gateway_test

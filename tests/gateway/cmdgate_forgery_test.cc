// Requests that another site made the browser send, or that reached the gateway under a
// name it does not answer to (DNS rebinding): refused before anything is fed, logged or
// looked up, while the page's own requests keep their response byte for byte.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace gateway_test {
namespace {

using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::write_file;

const std::string kForbiddenHead =
    "Status: 403 Forbidden\nContent-Type: text/plain; charset=utf-8\nCache-Control: no-store\n\n";
const std::string kOtherSite = kForbiddenHead + "Forbidden: the request was sent by another site.\n";
const std::string kOtherName =
    kForbiddenHead + "Forbidden: this server does not answer to that host name.\n";

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Seconds left on the one session in the store, as `uamctl list` shows them.
int seconds_left() {
  testing_support::RunOptions list;
  list.argv = {UAMCTL_PATH, "list"};
  list.env = testing_support::environment_with({});
  std::string out = testing_support::run_program(list).out;
  size_t tab = out.rfind('\t');
  return tab == std::string::npos ? -1 : atoi(out.c_str() + tab + 1);
}

class ForgeryTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    make_dirs(dir_of(paths::kAuditSwitch));
    make_dirs(dir_of(paths::kAuditLogFallback));
    write_file(paths::kAuditSwitch, "");
    // A lease this short is written on every update a second or more apart.
    token_ = create_session({"admin", "127.0.0.1", "--lease", "10"});
  }
  // The admin's request to the server on 127.0.0.1:8080, with `headers` added.
  Request admin_request(const std::vector<std::string>& headers) {
    Request request = get("c0=amule_set_nickname+x");
    request.cookie = "authtok=" + token_;
    request.remote_addr = "127.0.0.1";
    request.extra_env = {"SERVER_ADDR=127.0.0.1", "SERVER_PORT=8080"};
    request.extra_env.insert(request.extra_env.end(), headers.begin(), headers.end());
    return request;
  }
  std::string token_;
};

TEST_F(ForgeryTest, ForeignRequestsChangeNothing) {
  struct Case { const char* name; std::vector<std::string> headers; std::string want; };
  const Case cases[] = {
      {"<img> from another port", {"HTTP_HOST=127.0.0.1:8080", "HTTP_SEC_FETCH_SITE=same-site"},
       kOtherSite},
      {"<script src> from another site", {"HTTP_HOST=127.0.0.1:8080", "HTTP_SEC_FETCH_SITE=cross-site"},
       kOtherSite},
      {"no-cors POST, older browser", {"HTTP_HOST=127.0.0.1:8080", "HTTP_ORIGIN=http://127.0.0.1:9090"},
       kOtherSite},
      {"sandboxed frame", {"HTTP_HOST=127.0.0.1:8080", "HTTP_ORIGIN=null"}, kOtherSite},
      {"rebinding page", {"HTTP_HOST=rebind.attacker.example:8080", "HTTP_SEC_FETCH_SITE=same-origin",
                          "HTTP_ORIGIN=http://rebind.attacker.example:8080"}, kOtherName},
      {"rebound name, no origin", {"HTTP_HOST=rebind.attacker.example:8080"}, kOtherName},
  };
  sleep(1);  // so that a lease update would show in the seconds left
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(admin_request(c.headers));
    EXPECT_EQ(c.want, r.out);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_FALSE(executor_ran());
    EXPECT_FALSE(testing_support::file_exists(paths::kAuditLogFallback));
  }
  EXPECT_LT(seconds_left(), 10);
}

TEST_F(ForgeryTest, OwnPageAndScriptsKeepTheirResponse) {
  make_dirs(dir_of(paths::kAllowedHosts));
  write_file(paths::kAllowedHosts, "nas.example.org\n");
  const std::vector<std::string> cases[] = {
      {},  // curl, scripts
      {"HTTP_HOST=127.0.0.1:8080", "HTTP_SEC_FETCH_SITE=same-origin",
       "HTTP_ORIGIN=http://127.0.0.1:8080"},
      {"HTTP_HOST=localhost:8080", "HTTP_SEC_FETCH_SITE=none"},
      {"HTTP_HOST=nas.example.org", "HTTP_ORIGIN=http://nas.example.org"},
  };
  sleep(2);  // without a lease update the session would have 8 seconds left or fewer
  for (const auto& headers : cases) {
    SCOPED_TRACE(headers.empty() ? "no headers" : headers[0]);
    unlink((dir_ + "/stdin.txt").c_str());
    auto r = run(admin_request(headers));
    EXPECT_EQ(kSuccess, r.out);
    EXPECT_EQ("amule_set_nickname x|js 0 last\n", recorded("stdin.txt"));
  }
  EXPECT_GE(seconds_left(), 9);  // the allowed requests refreshed the lease
}

}  // namespace
}  // namespace gateway_test

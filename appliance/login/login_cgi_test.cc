/*
 * Drives login_handle against real files in a fresh temporary folder: a users file holding admin
 * with "right pw", a session store, and a failure log whose folder does not exist yet. call builds
 * a LoginRequest, captures the answer in memory with open_memstream, and splits it with
 * parse_answer into the status, cookie, Retry-After and body. Every call passes its time
 * explicitly, so failure windows and log stamps are tested without waiting. The cookie reader's
 * tests need no files and use a plain TEST.
 */
#include "appliance/login/login_cgi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "appliance/login/users_file.h"
#include "appliance/vezozu/session_store.h"
#include "tests/support/process.h"

namespace {

using testing_support::make_temp_dir;
using testing_support::remove_tree;

// The default time of every call, so results and log stamps never depend on the real clock.
const int64_t kNow = 1700000000;

struct Answer {
  std::string status;  // the Status line's value
  std::string cookie;  // the Set-Cookie line's value, empty when none
  std::string retry_after;  // the Retry-After line's value, empty when none
  std::string body;
};

Answer parse_answer(const std::string& text) {
  Answer answer;
  // The header ends at the first empty line; with none, the whole text is header and the body is
  // empty.
  size_t end = text.find("\n\n");
  std::string head = text.substr(0, end);
  answer.body = end == std::string::npos ? "" : text.substr(end + 2);
  size_t start = 0;
  while (start < head.size()) {
    size_t eol = head.find('\n', start);
    // The last header line may have no newline, so npos takes the rest of the text.
    std::string line = head.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
    // Lines are matched by prefix, and a later line with the same prefix overwrites an earlier
    // one.
    if (line.rfind("Status: ", 0) == 0) answer.status = line.substr(8);
    if (line.rfind("Set-Cookie: ", 0) == 0) answer.cookie = line.substr(12);
    if (line.rfind("Retry-After: ", 0) == 0) answer.retry_after = line.substr(13);
    start = eol == std::string::npos ? head.size() : eol + 1;
  }
  return answer;
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    users_ = dir_ + "/users";
    store_ = dir_ + "/sessions.db";
    // The "log" folder is not created here, so these tests also check that log_failure makes it.
    log_ = dir_ + "/log/failures.log";
    ASSERT_EQ(users_set(users_.c_str(), "admin", "right pw"), 0);
  }
  void TearDown() override { remove_tree(dir_); }

  Answer call(const char* method, const char* action, const char* user, const char* password,
              const std::string& cookie = "", const char* addr = "127.0.0.1",
              int64_t now = kNow) {
    // An empty cookie string becomes nullptr, as when the request has no cookie header.
    LoginRequest request = {method, addr, cookie.empty() ? nullptr : cookie.c_str(),
                            action, user,   password};
    LoginFiles files = {users_.c_str(), store_.c_str(), log_.c_str()};
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    login_handle(request, files, now, out);
    // The stream's buffer and size are only valid after fclose, and buf must then be freed.
    fclose(out);
    std::string text(buf, size);
    free(buf);
    return parse_answer(text);
  }

  // Logs in as admin and returns the cookie header to send back ("authtok=<token>").
  std::string log_in() {
    Answer a = call("POST", nullptr, "admin", "right pw");
    EXPECT_EQ(a.status, "200 OK");
    // Keeps "authtok=<token>", the part before the first ';', which is what a browser sends back.
    return a.cookie.substr(0, a.cookie.find(';'));
  }

  // Counts the store's live sessions at kNow; the listing goes to stderr, away from the answers
  // under test.
  int live_sessions() { return uam_store::list(store_.c_str(), stderr, kNow); }

  std::string dir_, users_, store_, log_;
};

TEST_F(LoginTest, RightPasswordOpensSessionAndSetsStrictHttpOnlyCookie) {
  Answer a = call("POST", nullptr, "admin", "right pw");
  EXPECT_EQ(a.status, "200 OK");
  EXPECT_EQ(a.body, "{ \"ok\": true, \"user\": \"admin\" }\n");
  // 8 characters of name, 64 of token and 35 of attributes, so the attributes start at offset 72.
  ASSERT_EQ(a.cookie.size(), strlen("authtok=") + 64 + strlen("; HttpOnly; SameSite=Strict; Path=/"));
  EXPECT_EQ(a.cookie.rfind("authtok=", 0), 0u);
  EXPECT_EQ(a.cookie.substr(72), "; HttpOnly; SameSite=Strict; Path=/");

  std::string token = a.cookie.substr(8, 64);
  uam_session record;
  ASSERT_EQ(uam_store::find(store_.c_str(), &record, "Web", inet_addr("127.0.0.1"), token.c_str(),
                            kNow), 1);
  EXPECT_STREQ(record.user, "admin");
  EXPECT_EQ(record.lease_seconds, kLoginLeaseSeconds);
  EXPECT_EQ(uam_store::find(store_.c_str(), &record, "Web", inet_addr("127.0.0.2"), token.c_str(),
                            kNow), 0) << "the session is bound to the client address";
}

TEST_F(LoginTest, RefusedLoginsOpenNoSession) {
  struct Case {
    const char* method;
    const char* action;
    const char* user;
    const char* password;
    const char* addr;
    std::string want_status;
  } cases[] = {
      {"POST", nullptr, "admin", "wrong pw", "127.0.0.1", "403 Forbidden"},
      {"POST", "login", "admin", "", "127.0.0.1", "403 Forbidden"},
      {"POST", nullptr, "nobody", "right pw", "127.0.0.1", "403 Forbidden"},
      {"POST", nullptr, "ad:min", "right pw", "127.0.0.1", "403 Forbidden"},
      {"POST", nullptr, "admin", nullptr, "127.0.0.1", "400 Bad Request"},
      {"POST", nullptr, nullptr, "right pw", "127.0.0.1", "400 Bad Request"},
      {"POST", nullptr, "admin", "right pw", "::1", "400 Bad Request"},
      {"POST", nullptr, "admin", "right pw", nullptr, "400 Bad Request"},
      {"POST", "reboot", "admin", "right pw", "127.0.0.1", "400 Bad Request"},
      {"PUT", nullptr, "admin", "right pw", "127.0.0.1", "405 Method Not Allowed"},
      {nullptr, nullptr, "admin", "right pw", "127.0.0.1", "405 Method Not Allowed"},
  };
  for (const Case& c : cases) {
    // "ad:min" fails the name check and gets 403 like a wrong password; an empty password reaches
    // the users file and also gets 403. IPv6 or missing addresses get 400, and a missing method
    // gets 405.
    Answer a = call(c.method, c.action, c.user, c.password, "", c.addr);
    EXPECT_EQ(a.status, c.want_status) << (c.user ? c.user : "-") << " " << (c.addr ? c.addr : "-");
    EXPECT_EQ(a.cookie, "");
    EXPECT_EQ(a.body.rfind("{ \"ok\": false, \"error\": \"", 0), 0u) << a.body;
  }
  // No refused case reaches session creation, so the store holds no live session.
  EXPECT_LE(live_sessions(), 0);
  EXPECT_EQ(call("POST", nullptr, "nobody", "x", "", "127.0.0.9").body,
            call("POST", nullptr, "admin", "x", "", "127.0.0.9").body)
      << "unknown user and wrong password look alike";
}

TEST_F(LoginTest, LongPasswordIsRefusedNotCut) {
  std::string pw(kMaxPassword, 'p');
  ASSERT_EQ(users_set(users_.c_str(), "admin", pw.c_str()), 0);
  // A password of exactly kMaxPassword bytes is accepted. One byte more is refused outright rather
  // than cut down to the stored one.
  EXPECT_EQ(call("POST", nullptr, "admin", pw.c_str()).status, "200 OK");
  EXPECT_EQ(call("POST", nullptr, "admin", (pw + "p").c_str()).status, "403 Forbidden");
}

TEST_F(LoginTest, UnreadableUsersFileIsAServerError) {
  // With the users file gone, users_check fails and the answer is 500, not 403.
  remove((users_).c_str());
  EXPECT_EQ(call("POST", nullptr, "admin", "right pw").status, "500 Internal Server Error");
}

TEST_F(LoginTest, GetReportsTheSessionUntilLogout) {
  std::string cookie = log_in();
  EXPECT_EQ(call("GET", nullptr, nullptr, nullptr).status, "401 Unauthorized");
  Answer who = call("GET", nullptr, nullptr, nullptr, "lang=en; " + cookie + "; x=1");
  EXPECT_EQ(who.status, "200 OK");
  EXPECT_EQ(who.body, "{ \"ok\": true, \"user\": \"admin\" }\n");
  EXPECT_EQ(call("GET", nullptr, nullptr, nullptr, cookie, "10.1.2.3").status, "401 Unauthorized");

  Answer out = call("POST", "logout", nullptr, nullptr, cookie);
  EXPECT_EQ(out.status, "200 OK");
  EXPECT_EQ(out.body, "{ \"ok\": true }\n");
  EXPECT_EQ(out.cookie, "authtok=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
  // After logout the old token no longer finds a session, and the store holds no live one.
  EXPECT_EQ(call("GET", nullptr, nullptr, nullptr, cookie).status, "401 Unauthorized");
  EXPECT_LE(live_sessions(), 0);
}

TEST_F(LoginTest, LogoutEndsOnlyItsOwnSession) {
  std::string first = log_in();
  std::string second = log_in();
  ASSERT_NE(first, second);
  call("POST", "logout", nullptr, nullptr, first);
  EXPECT_EQ(call("GET", nullptr, nullptr, nullptr, first).status, "401 Unauthorized");
  EXPECT_EQ(call("GET", nullptr, nullptr, nullptr, second).status, "200 OK");
  // A logout without a cookie still answers 200, with nothing to end.
  EXPECT_EQ(call("POST", "logout", nullptr, nullptr).status, "200 OK") << "no cookie: nothing to end";
}

TEST_F(LoginTest, ThrottleHoldsTheGuesserNotTheOwner) {
  const int64_t window = uam_store::kLoginFailureWindowSeconds;
  ASSERT_EQ(users_set(users_.c_str(), "bob", "bob pw"), 0);
  struct Case {
    const char* name;
    bool owner_signed_in_here_before;  // admin logged in from 127.0.0.1 before the failures
    int failures;
    const char* failing_user;  // "*": another name each time
    const char* failing_addr;  // "*": another address each time
    const char* user;          // then the right password of this user
    const char* addr;          // from here
    const char* want;
  } cases[] = {
      {"typos stop that name at that address", false, 5, "admin", "127.0.0.1", "admin", "127.0.0.1", "429"},
      {"typos do not stop that name elsewhere", false, 5, "admin", "127.0.0.1", "admin", "10.0.0.7", "200"},
      {"one person's typos do not stop another behind the same address", false, 5, "admin",
       "127.0.0.1", "bob", "127.0.0.1", "200"},
      {"one address trying many names is stopped", false, 20, "*", "10.0.0.5", "admin", "10.0.0.5", "429"},
      {"names tried from one address do not stop another address", false, 20, "*", "10.0.0.5",
       "admin", "10.0.0.6", "200"},
      {"guessing spread over many addresses is capped", false, 50, "admin", "*", "admin", "10.0.0.7", "429"},
      {"the owner's own place stays open to the owner", true, 50, "admin", "*", "admin", "127.0.0.1", "200"},
      {"and to the owner under names tried from there", true, 20, "*", "127.0.0.1", "admin", "127.0.0.1", "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove(store_.c_str());
    if (c.owner_signed_in_here_before) {
      ASSERT_EQ("200 OK", call("POST", nullptr, "admin", "right pw", "", "127.0.0.1", kNow - 60).status);
    }
    for (int i = 0; i < c.failures; ++i) {
      std::string user = strcmp(c.failing_user, "*") == 0 ? "guess" + std::to_string(i) : c.failing_user;
      std::string addr = strcmp(c.failing_addr, "*") == 0 ? "10.1." + std::to_string(i) + ".1" : c.failing_addr;
      ASSERT_EQ("403 Forbidden", call("POST", nullptr, user.c_str(), "guess", "", addr.c_str(), kNow + i).status);
    }
    const char* password = strcmp(c.user, "bob") == 0 ? "bob pw" : "right pw";
    Answer a = call("POST", nullptr, c.user, password, "", c.addr, kNow + 60);
    // Only the three status digits are compared.
    EXPECT_EQ(c.want, a.status.substr(0, 3));
    if (strcmp(c.want, "429") == 0) {
      // The oldest failure is at kNow; seen from kNow + 60 it is a full window old after window -
      // 60 more seconds.
      EXPECT_EQ(std::to_string(window - 60), a.retry_after) << "until the oldest failure is a window old";
      EXPECT_EQ("", a.cookie);
      // Once the window has passed the right password gets in again.
      EXPECT_EQ("200 OK", call("POST", nullptr, c.user, password, "", c.addr, kNow + window).status);
    }
  }
}

TEST_F(LoginTest, ThrottleTellsNothingAboutWhichUsersExist) {
  for (const char* user : {"admin", "nobody"}) {
    // Five failures each for an existing and a missing name from one address. The next tries must
    // then match in status, Retry-After and body.
    for (int i = 0; i < 5; ++i) call("POST", nullptr, user, "guess", "", "10.1.0.1");
  }
  Answer known = call("POST", nullptr, "admin", "guess", "", "10.1.0.1");
  Answer unknown = call("POST", nullptr, "nobody", "guess", "", "10.1.0.1");
  EXPECT_EQ("429 Too Many Requests", known.status);
  EXPECT_EQ(known.status, unknown.status);
  EXPECT_EQ(known.retry_after, unknown.retry_after);
  EXPECT_EQ(known.body, unknown.body);
}

TEST_F(LoginTest, SuccessForgetsTheUsersFailuresFromItsAddress) {
  for (int round = 0; round < 3; ++round) {
    // Four failures and then a success, three times over. Each success clears that name's failures
    // at the address, so the twelve failures never add up to a block.
    for (int i = 0; i < 4; ++i) call("POST", nullptr, "admin", "guess", "", "10.4.0.1");
    EXPECT_EQ("200 OK", call("POST", nullptr, "admin", "right pw", "", "10.4.0.1").status) << round;
  }
}

TEST_F(LoginTest, FailuresLoggedWithoutThePasswordReadableByTheOwnerOnly) {
  call("POST", nullptr, "admin", "Secret-Guess-1", "", "10.5.0.1");
  call("POST", nullptr, "ad min\n2020", "Secret-Guess-2", "", "10.5.0.2");
  call("POST", nullptr, "admin", "right pw", "", "10.5.0.3");
  // Only the two failures are logged, with their stamps taken from kNow and without either
  // password. The second name's space and newline appear as "?".
  EXPECT_EQ("2023-11-14T22:13:20Z address=10.5.0.1 user=admin\n"
            "2023-11-14T22:13:20Z address=10.5.0.2 user=ad?min?2020\n",
            testing_support::read_file(log_));
  struct stat st;
  ASSERT_EQ(0, stat(log_.c_str(), &st));
  // The log is created readable and writable by its owner only.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(CookieTokenTest, FindsOnlyTheCookieNamedAuthtok) {
  std::string t64(64, 'A');
  struct Case {
    const char* cookie;
    // "xauthtok" does not count as authtok, and "abc-123" fails the token check. The first authtok
    // cookie decides even when it is invalid, so a valid one after it is not used.
    std::string want;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"authtok=", ""},
      {"authtok=abc123", "abc123"},
      {"lang=en; authtok=abc123; theme=dark", "abc123"},
      {"lang=en;authtok=abc123", "abc123"},
      {"xauthtok=abc123", ""},
      {"authtok=abc-123", ""},
      {"authtok=bad-1; authtok=good2", ""},  // the first authtok is the session's, as for the gateway
  };
  char token[65];
  for (const Case& c : cases) {
    int found = login_cookie_token(c.cookie, token);
    EXPECT_EQ(found, c.want.empty() ? 0 : 1) << (c.cookie ? c.cookie : "(null)");
    EXPECT_EQ(std::string(token), c.want) << (c.cookie ? c.cookie : "(null)");
  }
  std::string full = "authtok=" + t64;
  EXPECT_EQ(login_cookie_token(full.c_str(), token), 1);
  EXPECT_EQ(std::string(token), t64);
  std::string too_long = full + "B";
  // 64 characters is the longest token accepted, and a 65th makes the cookie invalid.
  EXPECT_EQ(login_cookie_token(too_long.c_str(), token), 0);
}

}  // namespace

/*
 * Checks how the session token is taken from a Cookie header: only a cookie named exactly authtok
 * counts, matched case for case, its value is cut at 64 characters, the first such cookie wins,
 * and a missing or empty header gives the empty text.
 */
#include "gateway/session_launch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SessionToken, CookieNamedExactlyAuthtok) {
  const std::string t64(64, 'T');
  struct Case { const char* name; std::string cookie; std::string want; };
  const Case cases[] = {
      {"alone", "authtok=abc", "abc"},
      {"first of several", "authtok=abc; lang=en", "abc"},
      {"after another", "lang=en; authtok=abc", "abc"},
      {"after ; without blank", "lang=en;authtok=abc;x=1", "abc"},
      {"after ; and tab", "lang=en;\t authtok=abc", "abc"},
      {"64 between others", "a=1; authtok=" + t64 + "; b=2", t64},
      {"10 at the end", "a=1; authtok=0123456789", "0123456789"},
      {"longer value cut at 64", "authtok=" + t64 + "XYZ; b=2", t64},
      {"empty value", "authtok=; b=2", ""},
      {"first of two", "authtok=one; authtok=two", "one"},
      {"name merely ends in authtok", "xauthtok=abc", ""},
      {"suffix name before the real one", "myauthtok=bad; authtok=good", "good"},
      {"inside another value", "a=authtok=abc", ""},
      {"name with other case", "AuthTok=abc", ""},
      {"no such cookie", "lang=en", ""},
      {"empty header", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char token[gateway::kTokenMax + 1];
    // Filling the buffer with 'z' first shows that the parser writes a terminated token in every
    // case, the empty one included.
    memset(token, 'z', sizeof token);
    gateway::parse_session_token(c.cookie.c_str(), token);
    EXPECT_EQ(c.want, std::string(token));
  }
}

TEST(SessionToken, NoCookieHeader) {
  // The stale text shows that a null header still clears the token.
  char token[gateway::kTokenMax + 1] = "stale";
  gateway::parse_session_token(nullptr, token);
  EXPECT_STREQ("", token);
}

}  // namespace

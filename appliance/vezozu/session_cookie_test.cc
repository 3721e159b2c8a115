/*
 * Checks find_token against a table of headers covering where the cookie may stand, the
 * 64-character limit and names that only resemble authtok, and separately a null header.
 */
#include "appliance/vezozu/session_cookie.h"

#include <gtest/gtest.h>

#include <cstring>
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
      {"64 at the end", "authtok=" + t64, t64},
      {"10 at the end", "a=1; authtok=0123456789", "0123456789"},
      {"longer than 64: refused, not cut", "authtok=" + t64 + "XYZ; b=2", ""},
      {"65 at the end", "authtok=" + t64 + "X", ""},
      {"longer one first, a good one after: the first decides", "authtok=" + t64 + "X; authtok=ok", ""},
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
    char token[session_cookie::kTokenMax + 1];
    // Filling the buffer with 'z' shows that find_token writes its own terminator, also for an
    // empty result, rather than relying on a zeroed buffer.
    memset(token, 'z', sizeof token);
    int found = session_cookie::find_token(c.cookie.c_str(), token);
    EXPECT_EQ(c.want, std::string(token));
    // The return must agree with the text: 1 exactly when a non-empty token came back.
    EXPECT_EQ(c.want.empty() ? 0 : 1, found);
  }
}

TEST(SessionToken, NoCookieHeader) {
  // Starting from "stale" shows that a null header still clears the buffer.
  char token[session_cookie::kTokenMax + 1] = "stale";
  EXPECT_EQ(0, session_cookie::find_token(nullptr, token));
  EXPECT_STREQ("", token);
}

}  // namespace

#include "gateway/command_feed.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

namespace {

TEST(RequestLine, Formats) {
  const std::string longest(gateway::kValueLimit, 'v');
  struct Case { std::string value; int index; bool last; std::string want; };
  const Case cases[] = {
      {"amule_status", 0, false, "amule_status|js 0\n"},
      {"amule_show_dl", 1, true, "amule_show_dl|js 1 last\n"},
      {"amule_status", -3, false, "amule_status|js -3\n"},
      {"a|b", 7, true, "a|b|js 7 last\n"},
      {"", 0, true, "|js 0 last\n"},
      // A whole value of the longest length, with the longest index, still fits.
      {longest, INT_MIN, true, longest + "|js -2147483648 last\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.substr(0, 40));
    char line[gateway::kLineSize];
    int length = gateway::format_request_line(line, sizeof line, c.value.c_str(), c.index, c.last);
    ASSERT_GE(length, 0);
    EXPECT_EQ(c.want, std::string(line, static_cast<size_t>(length)));
  }
}

TEST(RequestLine, RefusesWhatDoesNotFit) {
  char line[16];
  EXPECT_EQ(-1, gateway::format_request_line(line, sizeof line, "amule_status", 10, true));
}

}  // namespace

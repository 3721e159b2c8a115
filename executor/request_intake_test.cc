/*
 * Checks parse_request_index against a table of request lines, each giving the line, whether an
 * index is read and, if so, which one.
 */
#include "executor/request_intake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IndexCase {
  std::string line;
  int read;   // 1 when an index is read
  int index;  // the index then
};

TEST(RequestIndexTest, ReadsTheIntegerAfterTheFirstJsToken) {
  // Text glued to "|js" is skipped up to the next blank, so "|jsglued 8" reads 8 but "|js5" reads
  // nothing; strtol stops at the first non-digit, so "12abc" gives 12 and "0x" gives 0, and values
  // outside int range read nothing.
  const IndexCase cases[] = {
      {"amule_status|js 7 last\n", 1, 7},
      {"amule_status|js 0", 1, 0},
      {"amule_status|js -12\n", 1, -12},
      {"amule_status|js +3", 1, 3},
      {"amule_status|js \t 42", 1, 42},
      {"amule_status|js\n5", 1, 5},
      {"a|b|js 2|js 9", 1, 2},
      {"amule_status|jsglued 8", 1, 8},
      {"amule_status|js 12abc", 1, 12},
      {"amule_status|js 2147483647", 1, 2147483647},
      {"amule_status|js -2147483648", 1, -2147483648LL},
      {"amule_status|js5", 0, 0},
      {"amule_status|js\n", 0, 0},
      {"amule_status|js", 0, 0},
      {"amule_status|js x", 0, 0},
      {"amule_status|js - 4", 0, 0},
      {"amule_status|js 0x", 1, 0},
      {"amule_status|js 2147483648", 0, 0},
      {"amule_status|js -99999999999999999999", 0, 0},
      {"amule_status 7", 0, 0},
      {"amule_status|JS 7", 0, 0},
  };
  for (const IndexCase& c : cases) {
    // -777 is no value any case expects, so it shows that the stored index is left untouched when
    // nothing is read.
    int index = -777;
    EXPECT_EQ(parse_request_index(c.line.c_str(), &index), c.read) << c.line;
    EXPECT_EQ(index, c.read ? c.index : -777) << c.line;
  }
}

}  // namespace

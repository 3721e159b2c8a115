// ed2k link parsing and number parsing of the simulated daemon.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standins/daemon_sim/sim.h"

namespace sim {
namespace {

// One parse case; name, size and hash are compared only when the case expects success.
struct LinkCase {
  const char* link;
  bool ok;
  const char* name;
  int64_t size;
  const char* hash;
};

TEST(ParseEd2kLink, AcceptsWellFormedLinksAndRefusesTheRest) {
  // h fills the hash field of refused cases, where it is never compared; up is the upper-cased
  // hash that accepted links must return.
  const char* h = "0123456789abcdef0123456789ABCDEF";
  const char* up = "0123456789ABCDEF0123456789ABCDEF";
  const std::string base = "ed2k://|file|";
  // The cases cover a plain name, percent-decoding, an extra field before "/", a missing "/", zero
  // and negative sizes, short and non-hex hashes, an empty name, an encoded slash or tab, a bad
  // escape, a server link and a non-ed2k URL.
  const LinkCase cases[] = {
      {"ed2k://|file|a.txt|10|0123456789abcdef0123456789ABCDEF|/", true, "a.txt", 10, up},
      {"ed2k://|file|My%20Song%C3%A9.mp3|5|0123456789abcdef0123456789ABCDEF|/", true,
       "My Song\xC3\xA9.mp3", 5, up},
      {"ed2k://|file|a.txt|10|0123456789abcdef0123456789ABCDEF|h=XYZ|/", true, "a.txt", 10, up},
      {"ed2k://|file|a.txt|10|0123456789abcdef0123456789ABCDEF|", false, "", 0, h},
      {"ed2k://|file|a.txt|0|0123456789abcdef0123456789ABCDEF|/", false, "", 0, h},
      {"ed2k://|file|a.txt|-5|0123456789abcdef0123456789ABCDEF|/", false, "", 0, h},
      {"ed2k://|file|a.txt|10|0123456789abcdef0123456789ABCDE|/", false, "", 0, h},
      {"ed2k://|file|a.txt|10|0123456789abcdef0123456789ABCDEG|/", false, "", 0, h},
      {"ed2k://|file||10|0123456789abcdef0123456789ABCDEF|/", false, "", 0, h},
      {"ed2k://|file|a%2Fb.txt|10|0123456789abcdef0123456789ABCDEF|/", false, "", 0, h},
      {"ed2k://|file|tab%09.txt|10|0123456789abcdef0123456789ABCDEF|/", false, "", 0, h},
      {"ed2k://|file|bad%zz.txt|10|0123456789abcdef0123456789ABCDEF|/", false, "", 0, h},
      {"ed2k://|server|1.2.3.4|4661|/", false, "", 0, h},
      {"http://example.invalid/a.txt", false, "", 0, h},
  };
  for (const LinkCase& c : cases) {
    std::string name, hash;
    int64_t size = 0;
    int rc = parse_ed2k_link(c.link, &name, &size, &hash);
    EXPECT_EQ(rc == 0, c.ok) << c.link;
    // The returned fields are compared only when the parser and the case both accept.
    if (rc == 0 && c.ok) {
      EXPECT_EQ(name, c.name) << c.link;
      EXPECT_EQ(size, c.size) << c.link;
      EXPECT_EQ(hash, c.hash) << c.link;
    }
  }
}

// A file name may hold blanks: only a word starting with ed2k:// begins a new link.
TEST(SplitLinks, SplitsOnlyWhereANewLinkBegins) {
  using Links = std::vector<std::string>;
  // The cases: a name with a blank stays whole, blanks around and inside links, leading junk as
  // its own piece, and empty text giving no links.
  const std::pair<const char*, Links> cases[] = {
      {"ed2k://|file|a b.avi|1|H|/", {"ed2k://|file|a b.avi|1|H|/"}},
      {"  ed2k://|file|a|1|H|/   ED2K://|file|b  c|2|H|/ ",
       {"ed2k://|file|a|1|H|/", "ED2K://|file|b  c|2|H|/"}},
      {"junk ed2k://|file|a|1|H|/", {"junk", "ed2k://|file|a|1|H|/"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_links(c.first), c.second) << c.first;
}

// The cases check inclusive bounds, a negative low bound, empty text, a lone minus, trailing junk,
// a leading blank, a value too large for int64 and INT64_MAX itself.
TEST(ParseInt, HonoursRangeAndRefusesJunk) {
  struct {
    const char* text;
    int64_t lo, hi;
    bool ok;
    int64_t want;
  } cases[] = {
      {"0", 0, 10, true, 0},     {"10", 0, 10, true, 10},  {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},   {"-1", -5, 10, true, -1}, {"", 0, 10, false, 0},
      {"-", -5, 10, false, 0},   {"1x", 0, 10, false, 0},  {" 1", 0, 10, false, 0},
      {"99999999999999999999", 0, INT64_MAX, false, 0},
      {"9223372036854775807", 0, INT64_MAX, true, INT64_MAX},
  };
  for (const auto& c : cases) {
    int64_t v = -42;
    EXPECT_EQ(parse_int(c.text, c.lo, c.hi, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
}

// Refused links are named by position in Error lines.
TEST(Text, OrdinalsNameLinkPositions) {
  // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21 and 22 do not, and 112 takes "th"
  // again.
  const std::pair<size_t, const char*> cases[] = {
      {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"},
      {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"}, {112, "112th"},
  };
  for (const auto& c : cases) EXPECT_EQ(ordinal(c.first), c.second) << c.first;
}

// Names must be free of control characters to fit tab-separated rows. Each hash must have 32
// characters, and the set of hashes must be as large as the catalogue, so no two are equal.
TEST(Catalogue, NamesFitTabRowsAndHashesAreDistinct) {
  std::set<std::string> hashes;
  for (const CatalogueEntry& e : catalogue()) {
    EXPECT_FALSE(has_control_char(e.name)) << e.name;
    EXPECT_EQ(name_hash(e.name).size(), 32u);
    hashes.insert(name_hash(e.name));
  }
  EXPECT_EQ(hashes.size(), catalogue().size());
}

}  // namespace
}  // namespace sim

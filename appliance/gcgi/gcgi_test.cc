/*
 * Tests the gcgi parser through gcgiInitFrom, so each test supplies the method, query or body
 * itself instead of the process environment. GET cases pass the query text with -1 as the
 * descriptor, since no body is read. POST cases write the body to a temporary file and hand over
 * its descriptor, as a web server hands over standard input. Each gcgiInitFrom call frees the
 * previous request before parsing, and every test ends with freeCgi so the module's shared parsed
 * state does not carry into the next test.
 */
#include "appliance/gcgi/gcgi.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

// Parses a POST body delivered on a descriptor, as a web server would.
int init_post(const std::string& body, const char* length,
              const char* type = "application/x-www-form-urlencoded") {
  // The temporary file gives a real descriptor that read() consumes like standard input. The codes
  // -99 and -98 differ from gcgiInitFrom's -1, so a failed setup cannot pass for a refused
  // request.
  FILE* file = tmpfile();
  if (file == nullptr) return -99;
  bool written = fwrite(body.data(), 1, body.size(), file) == body.size() && fflush(file) == 0;
  // The offset must be rewound to 0 after writing, or read_exactly would meet end of file at once
  // and every nonempty body would be refused.
  int rc = written && lseek(fileno(file), 0, SEEK_SET) == 0
               ? gcgiInitFrom("POST", nullptr, type, length, fileno(file))
               : -98;
  // Closing the file after parsing is harmless: parse_params copies the body into its own buffer,
  // and fetched values point there.
  fclose(file);
  return rc;
}

// The buffer holds max + 1 bytes, filled with 'x' so an unterminated copy would show as trailing
// x's. Building the result from c_str stops at the copied NUL: with max 4 and value "12345" the
// buffer begins "1234\0" and "1234" is returned.
std::string fetch(const char* field, int* rc, int max = 4095) {
  std::string buf(static_cast<size_t>(max) + 1, 'x');
  *rc = gcgiFetchString(field, &buf[0], max);
  return std::string(buf.c_str());
}

TEST(GcgiQuery, DecodesValues) {
  struct Case { const char* query; const char* field; int want_rc; const char* want; };
  const Case cases[] = {
      {"c0=amule_status", "c0", GCGI_OK, "amule_status"},
      {"c0=amule_search+%22a+b%22+1", "c0", GCGI_OK, "amule_search \"a b\" 1"},
      {"c0=a%2Bb%26c%3Dd", "c0", GCGI_OK, "a+b&c=d"},
      {"c0=x&c0=y", "c0", GCGI_OK, "x"},  // the first of repeated names
      {"c0", "c0", GCGI_OK, ""},          // a name without "=" has the empty value
      {"c0=", "c0", GCGI_OK, ""},
      {"c0=line%0Abreak", "c0", GCGI_OK, "line\nbreak"},  // passed on: the caller judges it
      {"c1=x", "c0", GCGI_ABSENT, ""},
      {"", "c0", GCGI_ABSENT, ""},
      {"xc0=1&c00=2", "c0", GCGI_ABSENT, ""},  // names are compared whole
      {"z=1&c0=first&a=2&c0=second&b=3", "c0", GCGI_OK, "first"},
      {"c%30=encoded", "c0", GCGI_OK, "encoded"},  // names are decoded too
      {"c0=100%25+%2b%2B", "c0", GCGI_OK, "100% ++"},  // either case of hex digits
      {"c0=%zz%4%", "c0", GCGI_OK, "%zz%4%"},          // a broken escape stays as written
      {"&&c0=a=b&", "c0", GCGI_OK, "a=b"},             // empty pieces skipped; "=" in a value
      {"=x&c0=y", "c0", GCGI_OK, "y"},                 // a pair without a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // No freeCgi is needed between cases because gcgiInitFrom frees the previous parse itself.
    ASSERT_EQ(0, gcgiInitFrom("GET", c.query, nullptr, nullptr, -1));
    // -5 is not a value any fetch returns, so a fetch that never set rc fails the check.
    int rc = -5;
    EXPECT_EQ(c.want, fetch(c.field, &rc));
    EXPECT_EQ(c.want_rc, rc);
  }
  freeCgi();
}

TEST(GcgiQuery, StringLimitReportsTruncation) {
  ASSERT_EQ(0, gcgiInitFrom("GET", "a=12345&b=1234", nullptr, nullptr, -1));
  int rc = 0;
  // "12345" has 5 characters, more than the limit 4, so 4 are copied and GCGI_TRUNCATED is
  // returned; "1234" is exactly 4 long, strnlen stops at 4, and the result is GCGI_OK.
  EXPECT_EQ("1234", fetch("a", &rc, 4));
  EXPECT_EQ(GCGI_TRUNCATED, rc);
  EXPECT_EQ("1234", fetch("b", &rc, 4));
  EXPECT_EQ(GCGI_OK, rc);
  freeCgi();
}

TEST(GcgiQuery, Integers) {
  struct Case { const char* query; int want_rc; int want; };
  // 2147483647 is INT_MAX and still fits; 2147483648 is outside int range. Every refused or absent
  // case must leave the default 7 in place.
  const Case cases[] = {
      {"offset=5", GCGI_OK, 5},
      {"offset=-12", GCGI_OK, -12},
      {"offset=2147483647", GCGI_OK, 2147483647},
      {"offset=2147483648", GCGI_BAD_VALUE, 7},
      {"offset=5x", GCGI_BAD_VALUE, 7},
      {"offset=", GCGI_BAD_VALUE, 7},
      {"other=1", GCGI_ABSENT, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(0, gcgiInitFrom("GET", c.query, nullptr, nullptr, -1));
    // -1 differs from the default and from every expected result, so the check proves
    // gcgiFetchInteger stored something.
    int value = -1;
    EXPECT_EQ(c.want_rc, gcgiFetchInteger("offset", &value, 7));
    EXPECT_EQ(c.want, value);
  }
  freeCgi();
}

TEST(GcgiInit, RequestsRefused) {
  EXPECT_NE(0, gcgiInitFrom(nullptr, "c0=a", nullptr, nullptr, -1));
  EXPECT_NE(0, gcgiInitFrom("PUT", "c0=a", nullptr, nullptr, -1));
  // "%00" is refused by has_nul before any decoding, since a decoded NUL would silently cut the
  // value.
  EXPECT_NE(0, gcgiInitFrom("GET", "c0=a%00b", nullptr, nullptr, -1));
  int rc = 0;
  fetch("c0", &rc);
  // A refused init leaves g_parsed false, so the fetch reports GCGI_FAILED rather than
  // GCGI_ABSENT.
  EXPECT_EQ(GCGI_FAILED, rc);  // nothing parsed after a refusal
}

TEST(GcgiPost, BodyChecks) {
  struct Case { std::string body; const char* length; const char* type; int want_ok; };
  // The length must be decimal digits only and at most kGcgiMaxBody, so 1048577 is refused. The
  // 20-digit length is refused once the running value passes the limit, before it can overflow. A
  // length of 16 against a 15-byte body fails because read_exactly meets end of input. The type
  // may carry parameters after ";", and a raw NUL anywhere in the body is refused.
  const Case cases[] = {
      {"c0=amule_status", "15", "application/x-www-form-urlencoded", 1},
      {"c0=amule_status", "15", "application/x-www-form-urlencoded; charset=UTF-8", 1},
      {"", "0", "application/x-www-form-urlencoded", 1},
      {"c0=amule_status", "16", "application/x-www-form-urlencoded", 0},  // body ends early
      {"c0=amule_status", nullptr, "application/x-www-form-urlencoded", 0},
      {"c0=amule_status", "-1", "application/x-www-form-urlencoded", 0},
      {"c0=amule_status", "1x", "application/x-www-form-urlencoded", 0},
      {"c0=amule_status", "1048577", "application/x-www-form-urlencoded", 0},
      {"c0=amule_status", "99999999999999999999", "application/x-www-form-urlencoded", 0},
      {"c0=amule_status", "15", "multipart/form-data", 0},
      {"c0=amule_status", "15", nullptr, 0},
      {std::string("c0=amule_status\0x", 17), "17", "application/x-www-form-urlencoded", 0},
      {std::string("c0\0=x&c0=y", 10), "10", "application/x-www-form-urlencoded", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.length ? c.length : "(none)") + " " + (c.type ? c.type : ""));
    EXPECT_EQ(c.want_ok, init_post(c.body, c.length, c.type) == 0);
  }
  freeCgi();
}

TEST(GcgiPost, ManyParametersFetchedQuickly) {
  // A 1 MiB body of short parameters ahead of 8192 values: each fetch must not walk the
  // whole list, or one unauthenticated request costs seconds of CPU.
  std::string body;
  while (body.size() < 700000) body += "a=&";
  // About 233334 "a=&" pieces come first, and the whole body stays below kGcgiMaxBody, so it is
  // accepted. The sorted index puts the c-names by binary search no matter where they stand.
  for (int i = 0; i < 8192; ++i) body += "c" + std::to_string(i) + "=v" + std::to_string(i) + "&";
  ASSERT_EQ(0, init_post(body, std::to_string(body.size()).c_str()));
  time_t start = time(nullptr);
  int rc = 0;
  // The loop runs to 8192 inclusive: "c8192" was never sent, so the last fetch expects "" and
  // leaves rc at GCGI_ABSENT, which the next check reads.
  for (int i = 0; i <= 8192; ++i) {
    std::string want = i < 8192 ? "v" + std::to_string(i) : "";
    ASSERT_EQ(want, fetch(("c" + std::to_string(i)).c_str(), &rc));
  }
  EXPECT_EQ(GCGI_ABSENT, rc);
  // time() counts whole seconds, so this is only a coarse bound.
  EXPECT_LE(time(nullptr) - start, 2);
  freeCgi();
}

TEST(GcgiPost, ReadsExactlyContentLength) {
  // Bytes past CONTENT_LENGTH are not part of the request.
  ASSERT_EQ(0, init_post("c0=abc&c1=def", "6"));
  int rc = 0;
  EXPECT_EQ("abc", fetch("c0", &rc));
  fetch("c1", &rc);
  EXPECT_EQ(GCGI_ABSENT, rc);
  freeCgi();
}

}  // namespace

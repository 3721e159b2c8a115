#include "appliance/origin/request_origin.h"

#include <gtest/gtest.h>

namespace {

using origin::OriginFacts;

// The server listens on 192.0.2.10:8080 on the machine "nas1"; the hosts file adds two names.
OriginFacts facts(const char* site, const char* origin, const char* host,
                  const char* https = nullptr) {
  // The text mixes a comment, a blank line, a padded name allowed on any port and a name limited
  // to port 8443, so each rule of the hosts file is exercised.
  static const char kHosts[] = "# names behind the proxy\n\n  nas.example.org \nfiles.lan:8443\n";
  // The machine name is upper case here, so the lower-case Host "nas1:8080" shows that names
  // compare without regard to case.
  return OriginFacts{site, origin, host, https, "192.0.2.10", "8080", "NAS1", kHosts};
}

TEST(RequestOrigin, Verdicts) {
  struct Case { const char* name; OriginFacts facts; origin::OriginVerdict want; };
  // The fetch-site check runs first, so "same-site other port" is refused for its fetch site even
  // though its Origin would fail too. "our address, no port (80)" fails because a port-less http
  // Host becomes port 80 rather than 8080. "evilnas1" fails because names compare whole.
  // "nas1:108080" fails because its port exceeds 65535.
  const Case cases[] = {
      {"no headers (curl, scripts)", facts(nullptr, nullptr, nullptr), origin::kOriginAllowed},
      {"page's own fetch", facts("same-origin", "http://192.0.2.10:8080", "192.0.2.10:8080"),
       origin::kOriginAllowed},
      {"typed into the address bar", facts("none", nullptr, "192.0.2.10:8080"), origin::kOriginAllowed},
      {"localhost", facts(nullptr, "http://LOCALHOST:8080", "localhost:8080"), origin::kOriginAllowed},
      {"machine name, any case", facts(nullptr, nullptr, "nas1:8080"), origin::kOriginAllowed},
      {"hosts file, any port", facts(nullptr, nullptr, "nas.example.org:9"), origin::kOriginAllowed},
      {"hosts file, no port", facts(nullptr, nullptr, "nas.example.org"), origin::kOriginAllowed},
      {"hosts file with its port", facts(nullptr, nullptr, "files.lan:8443"), origin::kOriginAllowed},
      {"https origin on a TLS request", facts(nullptr, "https://files.lan:8443", "files.lan:8443", "on"),
       origin::kOriginAllowed},
      // Another port of the same address is another origin: the forgery from a second port.
      {"cross-site fetch", facts("cross-site", nullptr, "192.0.2.10:8080"), origin::kForeignFetchSite},
      {"same-site other port", facts("same-site", "http://192.0.2.10:9999", "192.0.2.10:8080"),
       origin::kForeignFetchSite},
      {"empty fetch site", facts("", nullptr, nullptr), origin::kForeignFetchSite},
      {"origin on another port", facts(nullptr, "http://192.0.2.10:9999", "192.0.2.10:8080"),
       origin::kForeignOrigin},
      {"origin with another scheme", facts(nullptr, "https://192.0.2.10:8080", "192.0.2.10:8080"),
       origin::kForeignOrigin},
      {"origin null (sandboxed frame)", facts(nullptr, "null", "192.0.2.10:8080"), origin::kForeignOrigin},
      {"origin with a path", facts(nullptr, "http://192.0.2.10:8080/x", "192.0.2.10:8080"),
       origin::kForeignOrigin},
      {"origin of a rebinding page", facts(nullptr, "http://rebind.attacker.example:8080",
                                          "192.0.2.10:8080"), origin::kForeignOrigin},
      // DNS rebinding: the page's origin and Host agree, but the name is not ours.
      {"rebound name", facts("same-origin", "http://rebind.attacker.example:8080",
                             "rebind.attacker.example:8080"), origin::kHostNotAllowed},
      {"our address, wrong port", facts(nullptr, nullptr, "192.0.2.10:80"), origin::kHostNotAllowed},
      {"our address, no port (80)", facts(nullptr, nullptr, "192.0.2.10"), origin::kHostNotAllowed},
      {"listed name, other port", facts(nullptr, nullptr, "files.lan:8080"), origin::kHostNotAllowed},
      {"name that merely ends in ours", facts(nullptr, nullptr, "evilnas1:8080"), origin::kHostNotAllowed},
      {"comment line is no entry", facts(nullptr, nullptr, "#:8080"), origin::kHostNotAllowed},
      {"junk in Host", facts(nullptr, nullptr, "nas1:8080/x"), origin::kHostNotAllowed},
      {"port out of range", facts(nullptr, nullptr, "nas1:108080"), origin::kHostNotAllowed},
      {"empty Host", facts(nullptr, nullptr, ""), origin::kHostNotAllowed},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's name so that the failing row can be told apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, origin::judge_origin(c.facts));
  }
}

TEST(RequestOrigin, IPv6AndDefaultPorts) {
  // The Host "[::1]:8080" loses its brackets and must equal SERVER_ADDR "::1". The empty machine
  // name and empty hosts file leave the server address as the only possible match.
  OriginFacts v6 = {nullptr, "http://[::1]:8080", "[::1]:8080", nullptr, "::1", "8080", "", ""};
  EXPECT_EQ(origin::kOriginAllowed, origin::judge_origin(v6));
  // On port 80 browsers leave the port out of both headers.
  OriginFacts plain = {"same-origin", "http://192.0.2.10", "192.0.2.10", nullptr, "192.0.2.10", "80",
                       "", ""};
  // With SERVER_PORT 80, the port-less Origin and Host both default to "80", so they agree with
  // each other and with the server.
  EXPECT_EQ(origin::kOriginAllowed, origin::judge_origin(plain));
  // An explicit ":80" canonicalizes to the same port as an omitted one, so the verdict stays the
  // same.
  plain.origin = "http://192.0.2.10:80";
  EXPECT_EQ(origin::kOriginAllowed, origin::judge_origin(plain));
}

}  // namespace

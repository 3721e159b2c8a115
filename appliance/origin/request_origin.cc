/*
 * Decides whether a CGI request may be served, from its Sec-Fetch-Site, Origin and Host headers.
 * judge_origin applies three checks in order (the fetch site, then Origin against the request's
 * own scheme and authority, then Host against the server's address, localhost, the machine name
 * and the allowed-hosts file) and returns the first failure. Names and ports are reduced to an
 * Authority with a lower-case name and a canonical decimal port, so equal hosts compare equal as
 * strings. judge_request_origin gathers these facts from the environment and reads the hosts file
 * only when a Host header is present.
 */
#include "appliance/origin/request_origin.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "appliance_paths.h"
#include "base/base.h"

namespace origin {
namespace {

// Reading stops once the text reaches this size, but the size is checked before each read, so the
// last read can carry the text up to 4095 bytes past the cap.
const size_t kMaxHostsFile = 16 * 1024;

// A host name (or address) and a port, both in one canonical form.
struct Authority {
  std::string name;  // lower case; an IPv6 address without its brackets
  std::string port;  // decimal without leading zeros; empty: none given and no default
};

bool name_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }
bool ipv6_char(char c) { return isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

using base::lower;

// "1" to "65535", leading zeros dropped; false for anything else.
bool canonical_port(const std::string& text, std::string* port) {
  uint64_t value = 0;
  // Canonical form means "08080" and "8080" become the same string and so compare equal.
  if (!base_parse_whole(text.data(), text.size(), 5, 1, 65535, &value)) return false;
  *port = std::to_string(value);
  return true;
}

// "name", "name:port", "[v6]" or "[v6]:port"; a missing port becomes `default_port`.
bool parse_authority(const std::string& text, const std::string& default_port, Authority* out) {
  size_t name_end;
  if (!text.empty() && text[0] == '[') {
    name_end = text.find(']');
    // An unclosed bracket or an empty "[]" is refused.
    if (name_end == std::string::npos || name_end == 1) return false;
    out->name = text.substr(1, name_end - 1);
    for (char c : out->name) if (!ipv6_char(c)) return false;
    // Steps past "]", so name_end points at the ':' before the port or at the end of the text.
    ++name_end;
  } else {
    name_end = text.find(':');
    if (name_end == std::string::npos) name_end = text.size();
    out->name = text.substr(0, name_end);
    if (out->name.empty()) return false;
    for (char c : out->name) if (!name_char(c)) return false;
  }
  // Lowering the name lets "LOCALHOST" match "localhost".
  out->name = lower(out->name);
  if (name_end == text.size()) {
    // The allowed-hosts entries pass an empty default, so an entry without a port keeps an empty
    // port, which means any port.
    out->port = default_port;
    return true;
  }
  // Anything after the name other than ":port" fails. For example, "nas1:8080/x" leaves "8080/x",
  // which is not a port.
  return text[name_end] == ':' && canonical_port(text.substr(name_end + 1), &out->port);
}

const char* own_scheme(const OriginFacts& facts) {
  return facts.https != nullptr && strcasecmp(facts.https, "on") == 0 ? "https" : "http";
}

const char* default_port(const std::string& scheme) { return scheme == "https" ? "443" : "80"; }

// The server's own address and port, as the Host header would name them.
bool server_authority(const OriginFacts& facts, Authority* out) {
  if (facts.server_addr == nullptr || facts.server_port == nullptr) return false;
  out->name = lower(facts.server_addr);
  // SERVER_ADDR is only lowered and never unbracketed, so an IPv6 server address compares against
  // the text inside a Host's brackets.
  return canonical_port(facts.server_port, &out->port);
}

// The authority the request was sent to: its Host, else the server's own address.
bool own_authority(const OriginFacts& facts, Authority* out) {
  if (facts.host != nullptr) return parse_authority(facts.host, default_port(own_scheme(facts)), out);
  return server_authority(facts, out);
}

bool origin_matches(const OriginFacts& facts) {
  std::string origin = facts.origin;
  size_t sep = origin.find("://");
  if (sep == std::string::npos) return false;  // "null" among others
  std::string scheme = lower(origin.substr(0, sep));
  Authority theirs, ours;
  // A page served over https and a plain http request are different origins even with the same
  // host and port.
  if (scheme != own_scheme(facts)) return false;
  if (!parse_authority(origin.substr(sep + 3), default_port(scheme), &theirs)) return false;
  if (!own_authority(facts, &ours)) return false;
  return theirs.name == ours.name && theirs.port == ours.port;
}

// True when a line of the allowed-hosts file names `host`.
bool listed(const char* text, const Authority& host) {
  for (const char* line = text; line != nullptr && *line != '\0';) {
    size_t length = strcspn(line, "\n");
    std::string entry(line, length);
    while (!entry.empty() && isspace(static_cast<unsigned char>(entry.back()))) entry.pop_back();
    size_t start = entry.find_first_not_of(" \t");
    entry = start == std::string::npos ? "" : entry.substr(start);
    Authority allowed;
    if (!entry.empty() && entry[0] != '#' && parse_authority(entry, "", &allowed) &&
        allowed.name == host.name && (allowed.port.empty() || allowed.port == host.port)) {
      return true;
    }
    line += length;
    // Steps over the newline so that the next pass starts on the following line. The loop ends at
    // the terminating NUL.
    if (*line == '\n') ++line;
  }
  return false;
}

bool host_allowed(const OriginFacts& facts) {
  Authority host, server;
  if (!parse_authority(facts.host, default_port(own_scheme(facts)), &host)) return false;
  if (server_authority(facts, &server) && host.port == server.port) {
    if (host.name == server.name || host.name == "localhost") return true;
    if (facts.machine_name != nullptr && facts.machine_name[0] != '\0' &&
        host.name == lower(facts.machine_name)) {
      return true;
    }
  }
  return listed(facts.extra_hosts, host);
}

// The allowed-hosts file's text; empty when it is missing, unreadable or not a plain file.
std::string read_hosts_file() {
  std::string text;
  // O_NOFOLLOW refuses a symbolic link as the last component of the path, and O_NONBLOCK keeps
  // open from waiting on a FIFO.
  int fd = open(paths::kAllowedHosts, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  // A failed read ends the loop just as end of file does, and keeps whatever was read before it.
  while (text.size() < kMaxHostsFile && (n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

OriginVerdict judge_origin(const OriginFacts& facts) {
  // A missing Sec-Fetch-Site skips this check, while any other value, the empty string included,
  // is foreign.
  if (facts.sec_fetch_site != nullptr && strcmp(facts.sec_fetch_site, "same-origin") != 0 &&
      strcmp(facts.sec_fetch_site, "none") != 0) {
    return kForeignFetchSite;
  }
  if (facts.origin != nullptr && !origin_matches(facts)) return kForeignOrigin;
  if (facts.host != nullptr && !host_allowed(facts)) return kHostNotAllowed;
  return kOriginAllowed;
}

OriginVerdict judge_request_origin() {
  const char* sec_fetch_site = getenv("HTTP_SEC_FETCH_SITE");
  const char* origin = getenv("HTTP_ORIGIN");
  const char* host = getenv("HTTP_HOST");
  // With none of the three headers present, the request passes at once, as one from a script
  // would, and the hosts file is not read.
  if (sec_fetch_site == nullptr && origin == nullptr && host == nullptr) return kOriginAllowed;
  char machine[256] = "";
  // gethostname may leave a truncated name unterminated, so the last byte is forced to '\0' below.
  if (gethostname(machine, sizeof machine) != 0) machine[0] = '\0';
  machine[sizeof machine - 1] = '\0';
  // extra must outlive facts, because facts.extra_hosts points into its buffer.
  std::string extra = host != nullptr ? read_hosts_file() : std::string();
  OriginFacts facts = {sec_fetch_site, origin, host, getenv("HTTPS"), getenv("SERVER_ADDR"),
                       getenv("SERVER_PORT"), machine, extra.c_str()};
  return judge_origin(facts);
}

void send_forbidden(FILE* out, OriginVerdict verdict) {
  const char* reason = verdict == kHostNotAllowed
                           ? "this server does not answer to that host name"
                           : "the request was sent by another site";
  fprintf(out, "Status: 403 Forbidden\nContent-Type: text/plain; charset=utf-8\n"
               "Cache-Control: no-store\n\nForbidden: %s.\n", reason);
  fflush(out);
}

}  // namespace origin

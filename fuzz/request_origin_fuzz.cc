// Where a request comes from: the facts a request's headers and the machine give the verdict.
// The input's first byte says which of the eight facts are missing (bit i: fact i is null);
// the rest holds the facts in order, separated by NUL bytes.
//
// Checked besides the sanitizers:
//   - the verdict is one of the four and the same on a second call;
//   - host names compare without regard to case: the Host in upper case gets the verdict of
//     the Host in lower case;
//   - a Host without a port names the scheme's default port: adding it changes nothing.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "appliance/origin/request_origin.h"

namespace {

const size_t kFacts = 8;

struct Input {
  std::vector<std::string> text;
  unsigned missing = 0;
};

Input split(const uint8_t* data, size_t size) {
  Input in;
  in.missing = size > 0 ? data[0] : 0xff;
  std::string all(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  size_t start = 0;
  while (in.text.size() < kFacts) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    in.text.push_back(start <= all.size() ? all.substr(start, end - start) : std::string());
    start = end + 1;
  }
  return in;
}

origin::OriginFacts facts_of(const Input& in, const std::string& host) {
  const char* v[kFacts];
  for (size_t i = 0; i < kFacts; ++i) v[i] = (in.missing >> i) & 1 ? nullptr : in.text[i].c_str();
  if (v[2] != nullptr) v[2] = host.c_str();
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

std::string with_case(std::string text, int (*change)(int)) {
  for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return text;
}

// True when the Host names no port: "name" or "[v6]".
bool portless(const std::string& host) {
  if (!host.empty() && host[0] == '[') return host.find(']') == host.size() - 1;
  return host.find(':') == std::string::npos;
}

[[noreturn]] void fail(const char* what, const std::string& host, int got, int want) {
  std::fprintf(stderr, "request origin: %s: host [%s] verdict %d, want %d\n", what, host.c_str(), got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = split(data, size);
  const std::string& host = in.text[2];
  int verdict = origin::judge_origin(facts_of(in, host));
  if (verdict < origin::kOriginAllowed || verdict > origin::kHostNotAllowed) fail("range", host, verdict, 0);
  if (origin::judge_origin(facts_of(in, host)) != verdict) fail("second call", host, -1, verdict);
  if ((in.missing >> 2) & 1) return 0;
  std::string lower = with_case(host, std::tolower), upper = with_case(host, std::toupper);
  int lower_verdict = origin::judge_origin(facts_of(in, lower));
  int upper_verdict = origin::judge_origin(facts_of(in, upper));
  if (upper_verdict != lower_verdict) fail("case", host, upper_verdict, lower_verdict);
  if (portless(host)) {
    bool https = !((in.missing >> 3) & 1) && with_case(in.text[3], std::tolower) == "on";
    std::string ported = host + (https ? ":443" : ":80");
    int ported_verdict = origin::judge_origin(facts_of(in, ported));
    if (ported_verdict != verdict) fail("default port", host, ported_verdict, verdict);
  }
  return 0;
}

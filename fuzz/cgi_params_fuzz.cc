// CGI parameter decoding: a GET query or a POST form body goes through the CGI library
// and the gateway's fetch of "offset", "write" and the command values c0, c1, ...
// A second, independent form decoder says what must come out: pairs split at "&", the
// name up to the first "=", "+" as a blank, "%" and two hex digits as that byte (any
// other "%" kept), the first pair of a name wins; values run from c0 up to the first
// missing one; a value with a line end or over 4095 bytes, an encoded NUL anywhere, or
// more than 8192 values refuse the whole request.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gateway/cgi_framing.h"
#include "appliance/gcgi/gcgi.h"

namespace {

[[noreturn]] void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "CGI parameter check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// name -> value of its first pair, both as C strings (cut at a NUL byte).
std::map<std::string, std::string> decode_form(const std::string& form) {
  std::map<std::string, std::string> params;
  std::size_t start = 0;
  while (start <= form.size()) {
    std::size_t end = form.find('&', start);
    if (end == std::string::npos) end = form.size();
    std::string pair = form.substr(start, end - start);
    std::size_t eq = pair.find('=');
    std::string name = decode(pair.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
    name = name.substr(0, name.find('\0'));
    if (!pair.empty() && params.count(name) == 0) params[name] = value.substr(0, value.find('\0'));
    start = end + 1;
  }
  return params;
}

int integer_or(const std::map<std::string, std::string>& params, const char* name) {
  auto it = params.find(name);
  if (it == params.end()) return 0;
  const char* text = it->second.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

struct Expected {
  int result;
  int offset, write_flag;
  std::vector<std::string> values;
};

Expected expect(bool parsed, const std::string& form) {
  Expected want{gateway::kFetchNoCommand, 0, 0, {}};
  if (!parsed || form.find("%00") != std::string::npos) return want;
  auto params = decode_form(form);
  want.offset = integer_or(params, "offset");
  want.write_flag = integer_or(params, "write");
  for (int i = 0;; ++i) {
    auto it = params.find("c" + std::to_string(i));
    if (it == params.end()) break;
    const std::string& v = it->second;
    if (v.size() > 4095 || v.find_first_of("\r\n") != std::string::npos || i == gateway::kMaxValues) return want;
    want.values.push_back(v);
  }
  if (!want.values.empty()) want.result = gateway::kFetchOk;
  return want;
}

int body_fd(const std::string& body) {
  int fd = memfd_create("body", MFD_CLOEXEC);
  if (fd < 0 || write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) die("memfd", "");
  lseek(fd, 0, SEEK_SET);
  return fd;
}

gateway::CgiRequest g_request;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int method = in.ConsumeIntegralInRange<int>(0, 3);
  bool exact_length = in.ConsumeBool();
  std::string content_type = in.ConsumeBool() ? "application/x-www-form-urlencoded; charset=UTF-8" : in.ConsumeRandomLengthString(64);
  std::string length_text = in.ConsumeRandomLengthString(12);
  std::string form = in.ConsumeRemainingBytesAsString();
  if (exact_length) length_text = std::to_string(form.size());

  int rc;
  bool parsed;
  if (method == 2) {  // POST: the body is read whole from the descriptor
    int fd = body_fd(form);
    rc = gcgiInitFrom("POST", nullptr, content_type.c_str(), length_text.c_str(), fd);
    close(fd);
    parsed = rc == 0;
    if (parsed && length_text != std::to_string(form.size())) form.resize(std::strtoul(length_text.c_str(), nullptr, 10));
  } else {
    form = form.substr(0, form.find('\0'));  // the query comes from the environment
    rc = gcgiInitFrom(method == 3 ? "PUT" : method == 1 ? "HEAD" : "GET", form.c_str(), nullptr, nullptr, -1);
    parsed = method != 3;
    if ((rc == 0) != (parsed && form.find("%00") == std::string::npos)) die("init result", form);
  }
  Expected want = expect(parsed, form);
  int got = gateway::fetch_request(&g_request);
  if (got != want.result) die("fetch result", std::to_string(got) + " want " + std::to_string(want.result) + "\n" + form);
  if (got == gateway::kFetchOk) {
    if (g_request.offset != want.offset || g_request.write_flag != want.write_flag) die("offset or write", form);
    if (g_request.count != static_cast<int>(want.values.size())) die("value count", form);
    for (int i = 0; i < g_request.count; ++i) {
      if (want.values[static_cast<std::size_t>(i)] != g_request.values[i]) die("value differs", "c" + std::to_string(i) + "\n" + form);
    }
  }
  gateway::release_values(&g_request);
  freeCgi();
  return 0;
}

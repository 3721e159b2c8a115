#include "tests/stub_client/stub_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace stub_client {
namespace {

bool write_whole(const std::string& path, const std::string& content, mode_t mode) {
  // open's mode applies only when the file is created, so the fchmod below sets the mode on an
  // existing file as well.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // A single write is made; a short write counts as a failure, as does a failing fchmod or close.
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ok = fchmod(fd, mode) == 0 && ok;
  return close(fd) == 0 && ok;
}

void make_dirs(const std::string& path) {
  // Creates every prefix that ends before a '/', then the whole path, ignoring errors: "/a/b"
  // gives mkdir("/a"), then mkdir("/a/b"). Starting at 1 skips the empty prefix before a leading
  // '/'.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

// Reads "<length>:<bytes>" at pos into value; false when malformed.
bool read_field(const std::string& log, size_t* pos, std::string* value) {
  size_t colon = log.find(':', *pos);
  // An empty length ("colon == *pos") is malformed, and at most 9 digits are taken so the length
  // below cannot overflow size_t.
  if (colon == std::string::npos || colon == *pos || colon - *pos > 9) return false;
  size_t length = 0;
  for (size_t i = *pos; i < colon; ++i) {
    if (log[i] < '0' || log[i] > '9') return false;
    length = length * 10 + static_cast<size_t>(log[i] - '0');
  }
  // The bytes must all be in the log: "3:ab" leaves 2 bytes after the colon, fewer than 3, so it
  // is refused.
  if (length > log.size() - colon - 1) return false;
  *value = log.substr(colon + 1, length);
  *pos = colon + 1 + length;
  return true;
}

bool read_call(const std::string& log, size_t* pos, Call* call) {
  // Callers only call this while *pos is inside the log.
  if (log[*pos] == '-') {
    ++*pos;
  } else {
    if (!read_field(log, pos, &call->library)) return false;
    call->library_set = true;
  }
  while (*pos < log.size() && log[*pos] != '\n') {
    std::string arg;
    if (!read_field(log, pos, &arg)) return false;
    call->args.push_back(arg);
  }
  // A record that runs to the end of the log without its '\n' is malformed.
  if (*pos >= log.size()) return false;
  ++*pos;
  return true;
}

}  // namespace

std::string read_whole(const std::string& path) {
  std::string content;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return content;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);
  return content;
}

std::vector<Call> read_calls(const std::string& dir) {
  std::string log = read_whole(dir + "/calls");
  std::vector<Call> calls;
  size_t pos = 0;
  while (pos < log.size()) {
    Call call;
    if (!read_call(log, &pos, &call)) {
      // Marks where parsing stopped; the calls before it are kept.
      calls.push_back(Call{{"<malformed>"}, false, ""});
      break;
    }
    calls.push_back(call);
  }
  return calls;
}

void reset(const std::string& dir) {
  make_dirs(dir);
  for (const char* name : {"calls", "output", "output_from", "exit", "sleep_ms"}) {
    unlink((dir + "/" + name).c_str());
  }
}

void set_output(const std::string& output, const std::string& dir) {
  write_whole(dir + "/output", output, 0644);
}

void set_output_from(const std::string& path, const std::string& dir) {
  write_whole(dir + "/output_from", path, 0644);
}

void set_sleep_ms(int ms, const std::string& dir) {
  write_whole(dir + "/sleep_ms", std::to_string(ms), 0644);
}

void set_exit(int code, const std::string& dir) {
  write_whole(dir + "/exit", std::to_string(code), 0644);
}

bool install() {
  std::string client = paths::kClient;
  if (std::strlen(APPLIANCE_ROOT) == 0) return false;
  make_dirs(client.substr(0, client.rfind('/')));
  std::string temporary = client + ".installing";
  // The copy goes to a temporary name first, so the client path holds either the old file or the
  // whole new one.
  if (!write_whole(temporary, read_whole(STUB_CLIENT_BINARY), 0755)) return false;
  return rename(temporary.c_str(), client.c_str()) == 0;
}

}  // namespace stub_client

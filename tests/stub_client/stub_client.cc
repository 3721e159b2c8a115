// A scripted stand-in for the daemon's command-line client, used by the end-to-end tests.
// See README.md for its contract.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "tests/stub_client/stub_calls.h"

namespace {

std::string field(const char* value) {
  return std::to_string(std::strlen(value)) + ":" + value;
}

// One record: the LD_LIBRARY_PATH field ("-" when unset), then each argument, then '\n'.
std::string call_record(int argc, char** argv) {
  const char* library = std::getenv("LD_LIBRARY_PATH");
  std::string record = library ? field(library) : "-";
  for (int i = 1; i < argc; ++i) record += field(argv[i]);
  return record + "\n";
}

void append_call(const std::string& dir, const std::string& record) {
  int fd = open((dir + "/calls").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  base_write_all(fd, record.data(), record.size());
  close(fd);
}

// Prints dir/output, or the file that dir/output_from names.
void print_output(const std::string& dir) {
  std::string source = stub_client::read_whole(dir + "/output_from");
  if (source.empty()) source = dir + "/output";
  int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    if (base_write_all(1, buffer, static_cast<size_t>(n)) != 0) break;
  }
  close(fd);
}

// The number in dir/name (0 to limit), or fallback when absent or not such a number.
long number_in(const std::string& dir, const char* name, long fallback, long limit) {
  std::string text = stub_client::read_whole(dir + "/" + name);
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || value < 0 || value > limit) return fallback;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const char* from_env = std::getenv("STUB_DIR");
  std::string dir = from_env && *from_env ? from_env : stub_client::kDir;
  append_call(dir, call_record(argc, argv));
  print_output(dir);
  long sleep_ms = number_in(dir, "sleep_ms", 0, 60000);
  if (sleep_ms > 0) usleep(static_cast<useconds_t>(sleep_ms) * 1000);
  return static_cast<int>(number_in(dir, "exit", 0, 255));
}

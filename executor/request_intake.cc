// Request intake and the main loop of taskrun.
#include "executor/request_intake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appliance_paths.h"
#include "base/base.h"
#include "checkedfile/checked_file.h"
#include "executor/dispatch.h"
#include "executor/result_document.h"

namespace {

constexpr std::size_t kInitialLineSize = 1024;

// Holds while the debug marker exists, so that a debugger can be attached. Only a marker
// that this user or root made counts: anyone may create files in its folder.
void debug_hold() {
  while (checked_file::trusted_file_exists(paths::kDebugMarker)) sleep(1);
}

// Marks every descriptor above 2 that the caller left open close-on-exec, so that none
// reaches the programs taskrun starts (the web server's files, the caller's pipes).
void keep_inherited_descriptors_home() { base_cloexec_from(3); }

// A close-on-exec copy of fd above the standard descriptors, or -1.
int save_descriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// Points descriptors 0, 1 and 2 at /dev/null.
void silence_standard_descriptors() {
  int null_fd = open(paths::kDevNull, O_RDWR);
  if (null_fd < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != null_fd) dup2(null_fd, fd);
  }
  if (null_fd > 2) close(null_fd);
}

void write_document(int saved_output) { result_write(saved_output); }

// Formats the request line of argument `index` into the line buffer, growing it as needed.
// Returns 0, or -1 when the buffer cannot hold it.
int format_argument_line(char** line, std::size_t* size, const char* argument, int index, bool last) {
  const char* format = last ? "%s|js %d last" : "%s|js %d";
  int needed = std::snprintf(*line, *size, format, argument, index);
  if (needed < 0) return -1;
  if (static_cast<std::size_t>(needed) < *size) return 0;
  std::size_t grown = static_cast<std::size_t>(needed) + 1;
  char* bigger = static_cast<char*>(std::realloc(*line, grown));
  if (bigger == nullptr) return -1;
  *line = bigger;
  *size = grown;
  std::snprintf(*line, *size, format, argument, index);
  return 0;
}

}  // namespace

int parse_request_index(const char* line, int* index) {
  const char* p = std::strstr(line, "|js");
  if (p == nullptr) return 0;
  while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  *index = static_cast<int>(value);
  return 1;
}

void run_request(const char* line) {
  result_clear_record_count();
  int code = dispatch(line);
  if (code < kStatusOk || code > kStatusBadSetting) code = kStatusExecError;
  if (result_record_count() == 0) result_ensure_array();
  result_set_status(code, status_message(code));
}

void run_service_mode(std::FILE* input) {
  char* line = static_cast<char*>(std::malloc(kInitialLineSize));
  std::size_t size = line == nullptr ? 0 : kInitialLineSize;
  while (getline(&line, &size, input) != -1) {
    if (std::strstr(line, "|js") == nullptr) continue;
    int index = 0;
    if (parse_request_index(line, &index)) result_set_index(index);
    run_request(line);
  }
  std::free(line);
}

void run_argument_mode(int count, char* const* arguments) {
  std::size_t size = kInitialLineSize;
  char* line = static_cast<char*>(std::malloc(size));
  if (line == nullptr) return;
  for (int i = 0; i < count; ++i) {
    result_set_index(i);
    if (format_argument_line(&line, &size, arguments[i], i, i == count - 1) != 0) {
      result_ensure_array();
      result_set_status(kStatusExecError, status_message(kStatusExecError));
      continue;
    }
    run_request(line);
  }
  std::free(line);
}

int taskrun_main(int argc, char** argv, const Command* table, std::size_t count) {
  dispatch_use(table, count);
  signal(SIGPIPE, SIG_IGN);
  keep_inherited_descriptors_home();
  debug_hold();
  result_reset();
  int saved_input = save_descriptor(0);
  int saved_output = save_descriptor(1);
  silence_standard_descriptors();
  std::FILE* input = saved_input < 0 ? nullptr : fdopen(saved_input, "r");
  if (input == nullptr) {
    write_document(saved_output);
    return 0;
  }
  if (std::getenv("SERVICE") != nullptr) {
    run_service_mode(input);
  } else {
    run_argument_mode(argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0));
  }
  std::fclose(input);
  write_document(saved_output);
  return 0;
}

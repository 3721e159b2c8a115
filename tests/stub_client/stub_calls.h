// The stand-in client's side of the tests: where it keeps its script and its log, and how
// tests install it, script it and read what it was called with.
#pragma once

#include <string>
#include <vector>

#include "appliance_paths.h"

namespace stub_client {

// The stand-in's directory when STUB_DIR is not set.
inline constexpr char kDir[] = APPLIANCE_ROOT "/stub";

struct Call {
  std::vector<std::string> args;  // arguments after argv[0]
  bool library_set = false;       // LD_LIBRARY_PATH present
  std::string library;            // its value
};

// The calls logged in dir/calls, oldest first. A malformed log gives the calls before
// the fault and one Call whose args hold the single entry "<malformed>".
std::vector<Call> read_calls(const std::string& dir = kDir);

// Empties dir (creating it): no calls, no output, exit code 0, no sleep.
void reset(const std::string& dir = kDir);
// What the stand-in prints on each run, and its exit code.
void set_output(const std::string& output, const std::string& dir = kDir);
void set_exit(int code, const std::string& dir = kDir);
// Prints the file at path (read when the stand-in runs) in place of dir/output.
void set_output_from(const std::string& path, const std::string& dir = kDir);
// Sleeps this long after printing, before exiting.
void set_sleep_ms(int ms, const std::string& dir = kDir);

// Copies the built stand-in to the client path (creating its folders). False when the
// build has no appliance root (the real client path) or the copy fails.
bool install();

// The whole content of a file, empty when missing.
std::string read_whole(const std::string& path);

}  // namespace stub_client

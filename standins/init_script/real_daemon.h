// The init script stand-in in real-daemon mode: starts and stops a real amuled on its own
// configuration folder (which it never writes to), keeping the daemon's process id in
// DIR/amuled.pid and its output in DIR/amuled.out.
#pragma once

#include <string>

namespace realdaemon {

// The configuration folder named by the mode file, or "" when the file does not exist
// (simulated mode). Returns 0, or -1 with a message when the file exists but is not usable.
int mode_folder(const char* mode_file, std::string* dir, std::string* message);

// "start" (waits until the daemon's EC port answers), "stop" (waits until it has gone),
// "status". Returns the init script's exit status: 0 done / running, 1 failed, 2 unknown
// action, 3 not running. A sentence for the user goes to *message.
int service_action(const std::string& dir, const std::string& action, std::string* message);

}  // namespace realdaemon

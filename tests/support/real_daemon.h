// A real amuled for a test: a new folder of its own, started and stopped by scripts/real-daemon.
#pragma once

#include <string>

#include "tests/support/process.h"

namespace testing_support {

// The test root's /tmp, as the appliance's: open to all, sticky. The client's resident helper
// makes its socket folder there.
void make_root_tmp();
// A new folder for a daemon inside the test root's download area (the client deletes and
// renames only files there), holding Incoming/"shared one.txt".
std::string make_daemon_folder();
// scripts/real-daemon start DIR, LAN addresses allowed in a new configuration (the tests'
// network namespaces use private addresses).
RunResult start_real_daemon(const std::string& dir);
// Stops the daemon of DIR and removes the folder.
void remove_real_daemon(const std::string& dir);

}  // namespace testing_support

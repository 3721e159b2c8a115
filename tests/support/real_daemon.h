// A real amuled for a test: a new folder of its own, started and stopped by scripts/real-daemon.
#pragma once

#include <string>
#include <vector>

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
// The account real daemons run as: never root.
inline constexpr const char* kDaemonAccount = "nobody";
// Gives DIR (and all in it) to kDaemonAccount and lets the account through every folder above
// it that it cannot pass (an ACL entry). Returns false when it could not.
bool give_to_daemon_account(const std::string& dir);
// The argv prefix that runs a program as kDaemonAccount (setpriv; ends with "--").
std::vector<std::string> as_daemon_account();
// Stops the daemon of DIR and removes the folder.
void remove_real_daemon(const std::string& dir);

}  // namespace testing_support

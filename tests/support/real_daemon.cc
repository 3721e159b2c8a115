/*
 * Prepares a fresh folder for a real daemon under the data root, hands it to the daemon account,
 * and starts and stops that daemon through the daemon script. Access is checked by running test -x
 * as the account through setpriv.
 */
#include "tests/support/real_daemon.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "appliance_paths.h"

namespace testing_support {

void make_root_tmp() {
  std::string tmp = std::string(APPLIANCE_ROOT) + "/tmp";
  make_dirs(tmp);
  // Mode 01777 gives everyone read, write and search access and sets the sticky bit, so users can
  // remove only their own entries.
  if (chmod(tmp.c_str(), 01777) != 0) throw std::runtime_error("chmod " + tmp + " failed");
}

std::string make_daemon_folder() {
  make_dirs(paths::kDataRoot);
  std::string dir = std::string(paths::kDataRoot) + "/daemon-XXXXXX";
  // mkdtemp replaces the XXXXXX in the string's buffer, so dir afterwards holds the real folder
  // name.
  if (mkdtemp(&dir[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  make_dirs(dir + "/Incoming");
  write_file(dir + "/Incoming/shared one.txt", "shared file content\n");
  return dir;
}

RunResult start_real_daemon(const std::string& dir) {
  return run_command({REAL_DAEMON_SCRIPT, "start", dir}, {"REAL_DAEMON_FILTER_LAN=0"});
}

std::vector<std::string> as_daemon_account() {
  return {"/usr/bin/setpriv", std::string("--reuid=") + kDaemonAccount, "--regid=nogroup", "--clear-groups", "--"};
}

bool give_to_daemon_account(const std::string& dir) {
  if (run_command({"/bin/chown", "-R", std::string(kDaemonAccount) + ":nogroup", dir}).exit_code != 0) return false;
  // Each pass drops the last component, e.g. "/a/b/c" becomes "/a/b", then "/a", then "" (which
  // breaks), so "/" itself is never checked.
  for (std::string path = dir; path.size() > 1;) {
    path = path.substr(0, path.rfind('/'));
    if (path.empty()) break;
    std::vector<std::string> passes = as_daemon_account();
    passes.insert(passes.end(), {"/usr/bin/test", "-x", path});
    // The ACL entry is added only when the account cannot already pass the folder; failure of both
    // fails the whole call.
    if (run_command(passes).exit_code != 0 &&
        run_command({"/usr/bin/setfacl", "-m", std::string("u:") + kDaemonAccount + ":x", path}).exit_code != 0) {
      return false;
    }
  }
  return true;
}

void remove_real_daemon(const std::string& dir) {
  run_command({REAL_DAEMON_SCRIPT, "stop", dir});
  remove_tree(dir);
}

}  // namespace testing_support

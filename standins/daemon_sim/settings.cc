// Settings: bandwidth limits, connection limit, ports, incoming directory, nickname.
#include <sys/stat.h>

#include <string>

#include "appliance_paths.h"
#include "contract/settings.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// Reads and changes the daemon's stored settings: bandwidth limits, connection limit, ports,
// incoming folder and nickname, each kept as text under a name through kv_get and kv_set. Each
// setter checks the shape of its words first; a bad call ends in fail with kExitWrongCall and
// stores nothing. A good call stores the value and appends a confirmation to ctx.out. The handlers
// reach the dispatcher only through the kSettingsCommands table, which SIM_COMMAND_FAMILY
// publishes as kSettingsFamily.
constexpr size_t kMaxNickname = CONTRACT_NICKNAME_MAX;
constexpr size_t kMaxDir = CONTRACT_FOLDER_MAX;

// "from 0 to 65535" as the contract's table gives the range.
std::string range_text(int64_t min, int64_t max) { return "from " + to_str(min) + " to " + to_str(max); }

// Appending "/" lets the two searches also catch a last part of "." or "..": "/a/.." becomes
// "/a/../" and is refused, while "/a/..b" becomes "/a/..b/" and passes.
bool valid_dir(const std::string& dir) {
  if (dir.empty() || dir[0] != '/' || dir.size() > kMaxDir || has_control_char(dir)) return false;
  std::string padded = dir + "/";
  return padded.find("/../") == std::string::npos && padded.find("/./") == std::string::npos;
}

// Folders are real paths, as a real daemon takes them (taskrun has checked that they lie
// inside the download area).
bool folder_exists(const std::string& dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void cmd_get(Ctx& ctx, const Args& args) {
  // words[1] names the setting; without it the empty string falls through to the failure branch.
  std::string what = args.words.size() > 1 ? args.words[1] : std::string();
  if (what == "bwlimits") {
    ctx.out += "Upload limit: " + kv_get(ctx, "max_up") + "\nDownload limit: " +
               kv_get(ctx, "max_down") + "\n";
  } else if (what == "nickname") {
    ctx.out += "Nickname: " + kv_get(ctx, "nickname") + "\n";
  } else if (what == "maxconn") {
    ctx.out += "Max connections: " + kv_get(ctx, "maxconn") + "\n";
  } else if (what == "port") {
    ctx.out += "TCP port: " + kv_get(ctx, "tcp_port") + "\nUDP port: " + kv_get(ctx, "udp_port") +
               "\n";
  } else if (what == "dir") {
    // The temporary folder is not stored; it is always the incoming folder with "/.temp" appended.
    ctx.out += "Incoming directory: " + kv_get(ctx, "dir") + "\nTemporary directory: " +
               kv_get(ctx, "dir") + "/.temp\n";
  } else {
    fail(ctx, kExitWrongCall,
         "the setting to read must be bwlimits, nickname, maxconn, port or dir.");
  }
}

void cmd_set_bwlimit(Ctx& ctx, const Args& args) {
  const std::vector<std::string>& w = args.words;
  int64_t limit = 0;
  // Exactly four words are needed, with the direction third and the limit fourth; any shape or
  // range error gives the same message.
  if (w.size() != 4 || (w[2] != "up" && w[2] != "down") ||
      !parse_int(w[3], CONTRACT_BANDWIDTH_MIN, CONTRACT_BANDWIDTH_MAX, &limit)) {
    fail(ctx, kExitWrongCall, "give up or down, then a limit in kB/s " +
                                  range_text(CONTRACT_BANDWIDTH_MIN, CONTRACT_BANDWIDTH_MAX) + " (0: no limit).");
    return;
  }
  advance_downloads(ctx);  // the time so far counts at the old limit
  bool up = w[2] == "up";
  kv_set_int(ctx, up ? "max_up" : "max_down", limit);
  std::string label = up ? "Upload limit" : "Download limit";
  ctx.out += "Status: " + label + " set successfully\n" + label + ": " + to_str(limit) + "\n";
}

void cmd_set_maxconn(Ctx& ctx, const Args& args) {
  int64_t n = 0;
  if (args.words.size() != 3 || !parse_int(args.words[2], CONTRACT_CONNECTIONS_MIN, CONTRACT_CONNECTIONS_MAX, &n)) {
    fail(ctx, kExitWrongCall, "the connection limit must be a whole number " +
                                  range_text(CONTRACT_CONNECTIONS_MIN, CONTRACT_CONNECTIONS_MAX) + ".");
    return;
  }
  kv_set_int(ctx, "maxconn", n);
  ctx.out += "Max connections set successfully: " + to_str(n) + "\n";
}

void cmd_set_port(Ctx& ctx, const Args& args) {
  const std::vector<std::string>& w = args.words;
  int64_t tcp = 0, udp = 0;
  // Both ports are parsed before they are compared, so the "must differ" failure is only reached
  // when each is a valid number.
  if (w.size() != 4 || !parse_int(w[2], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX, &tcp) ||
      !parse_int(w[3], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX, &udp)) {
    fail(ctx, kExitWrongCall, "give a TCP port and a UDP port, each a whole number " +
                                  range_text(CONTRACT_PORT_MIN, CONTRACT_PORT_MAX) + ".");
  } else if (tcp == udp) {
    fail(ctx, kExitWrongCall, "the TCP and UDP ports must differ.");
  } else {
    // The two ports are stored only after both checks pass, so a refused call leaves the old pair
    // untouched.
    kv_set_int(ctx, "tcp_port", tcp);
    kv_set_int(ctx, "udp_port", udp);
    ctx.out += "Ports set successfully: TCP " + to_str(tcp) + ", UDP " + to_str(udp) + "\n";
  }
}

void cmd_set_dir(Ctx& ctx, const Args& args) {
  // The folder is all the text after the first two words, so inner blanks stay part of the path.
  std::string dir = text_after_words(args.text, 2);
  if (!valid_dir(dir)) {
    fail(ctx, kExitWrongCall,
         "the folder must be an absolute path of at most 255 bytes, without . or .. parts.");
    return;
  }
  // stat is reached only after the syntax check, so it only sees absolute paths without "." or
  // ".." parts.
  if (!folder_exists(dir)) {
    fail(ctx, kExitWrongCall, "that folder does not exist; give an absolute folder that exists.");
    return;
  }
  kv_set(ctx, "dir", dir);
  ctx.out += "Directory set successfully: " + dir + "\n";
}

void cmd_set_nickname(Ctx& ctx, const Args& args) {
  // The nickname is also everything after the second word and may hold blanks.
  std::string nick = text_after_words(args.text, 2);
  if (nick.empty() || nick.size() > kMaxNickname || has_control_char(nick)) {
    fail(ctx, kExitWrongCall, "the nickname needs 1 to 50 bytes without control characters.");
    return;
  }
  kv_set(ctx, "nickname", nick);
  ctx.out += "Nickname set successfully: " + nick + "\n";
}

// The commands this source serves.
const Serving kSettingsCommands[] = {
    {CONTRACT_CMD_GET, cmd_get},
    {CONTRACT_CMD_SET_BWLIMIT, cmd_set_bwlimit},
    {CONTRACT_CMD_SET_MAXCONN, cmd_set_maxconn},
    {CONTRACT_CMD_SET_PORT, cmd_set_port},
    {CONTRACT_CMD_SET_DIR, cmd_set_dir},
    {CONTRACT_CMD_SET_NICKNAME, cmd_set_nickname},
};
// The entry count comes from the array size. handler_for serves nothing for an id that two
// families list, so these ids must stay out of the other tables.
SIM_COMMAND_FAMILY(kSettingsFamily, kSettingsCommands);

}  // namespace sim

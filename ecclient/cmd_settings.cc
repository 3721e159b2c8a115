// get bwlimits|maxconn|port|nickname|dir, and set bwlimit|maxconn|port|dir|nickname.
//
// Preferences are changed with SET_PREFERENCES and never with a detail level (any level but
// the default turns every absent switch off), and every change is read back: the line says
// "successful" only when the daemon holds the new value.
#include <sys/stat.h>

#include "contract/settings.h"
#include "ecclient/commands.h"

namespace ec {
namespace {

// Used only by print_ports_in_use to read the daemon's start-up messages.
constexpr std::uint8_t kOpGetLog = 0x35;  // reply: LOG with the daemon's whole log text

// The daemon's preferences of the selected categories, or nullptr after a failure.
int get_prefs(Context* ctx, std::uint32_t select, Packet* reply) {
  // select picks the categories. The reply must carry the SET_PREFERENCES opcode; any other reply
  // fails the run, and the exit code is returned.
  int rc = request(ctx, make_packet(kOpGetPreferences, {tag_uint(kTagSelectPrefs, select)}), reply);
  if (rc != kExitOk) return rc;
  if (reply->opcode != kOpSetPreferences) return fail(ctx, kExitRefused, "unexpected reply to get");
  return kExitOk;
}

// The children of one category of a preferences reply (empty when it is missing).
const std::vector<Tag>& category(const Packet& prefs, std::uint16_t name) {
  // A static empty list, so the returned reference stays valid when the category is absent.
  // Otherwise the reference points into prefs and lives only as long as that packet.
  static const std::vector<Tag> kNone;
  const Tag* tag = find(prefs.tags, name);
  return tag == nullptr ? kNone : tag->children;
}

// Every caller reads the value back, also after the daemon closed the connection instead of
// answering: what it holds then tells whether the change took effect.
int set_prefs(Context* ctx, std::uint16_t category_name, std::vector<Tag> values,
              const std::string& what) {
  // All values go inside one category tag.
  Tag group = tag_empty(category_name);
  group.children = std::move(values);
  // The unconfirmed result is not used here; callers judge the change by reading the value back.
  bool unconfirmed = false;
  return request_change(ctx, make_packet(kOpSetPreferences, {group}), "cannot set " + what, &unconfirmed);
}

void print_connections(Context* ctx, const std::string& which, const std::vector<Tag>& conn) {
  // Any which other than bwlimits or maxconn prints the ports. cmd_get passes only these three
  // words.
  if (which == "bwlimits") {
    print_line(ctx, "Upload limit", std::to_string(child_uint(conn, kTagConnMaxUl, 0)));
    print_line(ctx, "Download limit", std::to_string(child_uint(conn, kTagConnMaxDl, 0)));
  } else if (which == "maxconn") {
    print_line(ctx, "Max connections", std::to_string(child_uint(conn, kTagConnMaxConn, 0)));
  } else {
    print_line(ctx, "TCP port", std::to_string(child_uint(conn, kTagConnTcpPort, 0)));
    print_line(ctx, "UDP port", std::to_string(child_uint(conn, kTagConnUdpPort, 0)));
    // UDP counts as disabled whenever the tag is present, whatever its value.
    print_line(ctx, "UDP", find(conn, kTagConnUdpDisable) != nullptr ? "disabled" : "enabled");
  }
}

// The number after the last occurrence of the text in the log, or 0.
std::uint64_t last_logged_port(const std::string& log, const std::string& text) {
  // rfind picks the latest occurrence, that is the most recent start-up in the log.
  std::string::size_type at = log.rfind(text);
  std::uint64_t port = 0;
  if (at == std::string::npos) return 0;
  // Digits are read while the value is at most 65535. Example: "4665" gives 4665. For "70000" the
  // loop stops after 70000, which exceeds 65535, so 0 is returned.
  for (at += text.size(); at < log.size() && log[at] >= '0' && log[at] <= '9' && port <= 65535; ++at) {
    port = port * 10 + static_cast<std::uint64_t>(log[at] - '0');
  }
  return port <= 65535 ? port : 0;
}

// The ports the daemon really listens on, as its log tells at start-up: the server UDP
// socket sits at the TCP port + 3.
int print_ports_in_use(Context* ctx, const std::vector<Tag>& conn) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpGetLog), &reply);
  if (rc != kExitOk) return rc;
  std::string log;
  for (const Tag& tag : reply.tags) {
    // If several string tags arrive, the last one is used as the log.
    if (tag.name == kTagString) log = read_string(tag);
  }
  std::uint64_t server_udp = last_logged_port(log, "Created Server UDP-Socket at port ");
  std::uint64_t client_udp = last_logged_port(log, "Created Client UDP-Socket at port ");
  // Example: a server UDP socket at 4665 gives TCP 4662. A missing or tiny value gives 0, printed
  // as not reported.
  std::uint64_t tcp = server_udp > 3 ? server_udp - 3 : 0;
  const char* unknown = "not reported by the daemon";
  print_line(ctx, "TCP port in use", tcp ? std::to_string(tcp) : unknown);
  bool udp_off = find(conn, kTagConnUdpDisable) != nullptr;
  print_line(ctx, "UDP port in use", udp_off ? "disabled" : client_udp ? std::to_string(client_udp) : unknown);
  // The note is printed only when a port was actually reported and differs from the configured
  // one; an unreported port never triggers it.
  bool differs = (tcp && tcp != child_uint(conn, kTagConnTcpPort, 0)) ||
                 (client_udp && !udp_off && client_udp != child_uint(conn, kTagConnUdpPort, 0));
  if (differs) print_line(ctx, "Note", "the configured ports apply after a restart of the service");
  return kExitOk;
}

void print_dirs(Context* ctx, const std::vector<Tag>& dirs) {
  print_line(ctx, "Incoming", child_string(dirs, kTagDirectoriesIncoming));
  print_line(ctx, "Temp", child_string(dirs, kTagDirectoriesTemp));
  const Tag* shared = find(dirs, kTagDirectoriesShared);
  // A missing shared tag counts as zero folders. Each child is read as one folder path, numbered
  // from 1.
  std::size_t count = shared == nullptr ? 0 : shared->children.size();
  print_line(ctx, "Shared directories", std::to_string(count));
  for (std::size_t i = 0; i < count; ++i) {
    print_line(ctx, "Shared " + std::to_string(i + 1), read_string(shared->children[i]));
  }
}

// Sets one integer of the connection preferences and reads it back.
int set_connection_uint(Context* ctx, std::vector<Tag> values, const std::string& what) {
  // Reads the connection category back even when the set failed, because the daemon may apply a
  // change and drop the connection; only a failing read stops it.
  int rc = set_prefs(ctx, kTagPrefsConnections, values, what);
  Packet prefs;
  if (rc == kExitOk) rc = get_prefs(ctx, kPrefsConnections, &prefs);
  if (rc != kExitOk) return rc;
  for (const Tag& value : values) {
    std::uint64_t want = 0;
    read_uint(value, &want);
    // want + 1 is the default, so a value missing from the reply never equals want. Example: want
    // 0 with the tag absent gives have 1 and a failure.
    std::uint64_t have = child_uint(category(prefs, kTagPrefsConnections), value.name, want + 1);
    if (have != want) {
      return fail(ctx, kExitRefused, "the daemon kept " + what + " at " + std::to_string(have));
    }
  }
  return kExitOk;
}

int set_bwlimit(Context* ctx, const Args& args) {
  std::uint64_t limit = 0;
  std::string direction = args.words.size() > 1 ? lower(args.words[1]) : "";
  // Expects "bwlimit up|down N": the direction is the second word and the limit the third, within
  // the contract's bandwidth range.
  if ((direction != "up" && direction != "down") || args.words.size() < 3 ||
      !parse_uint(args.words[2], CONTRACT_BANDWIDTH_MIN, CONTRACT_BANDWIDTH_MAX, &limit)) {
    return fail(ctx, kExitUsage, "the speed limit must be up or down and a number of kB/s from " +
                                     std::to_string(CONTRACT_BANDWIDTH_MIN) + " to " +
                                     std::to_string(CONTRACT_BANDWIDTH_MAX) + " (0 = unlimited)");
  }
  std::string label = direction == "up" ? "Upload limit" : "Download limit";
  int rc = set_connection_uint(
      ctx, {tag_uint(direction == "up" ? kTagConnMaxUl : kTagConnMaxDl, limit)}, label);
  if (rc != kExitOk) return rc;
  print_line(ctx, "Status", label + " set successfully");
  print_line(ctx, label, std::to_string(limit));
  return kExitOk;
}

int set_maxconn(Context* ctx, const Args& args) {
  std::uint64_t limit = 0;
  if (args.words.size() < 2 || !parse_uint(args.words[1], CONTRACT_CONNECTIONS_MIN, CONTRACT_CONNECTIONS_MAX, &limit)) {
    return fail(ctx, kExitUsage, "the connection limit must be a number from " +
                                     std::to_string(CONTRACT_CONNECTIONS_MIN) + " to " +
                                     std::to_string(CONTRACT_CONNECTIONS_MAX));
  }
  int rc = set_connection_uint(ctx, {tag_uint(kTagConnMaxConn, limit)}, "max connections");
  if (rc != kExitOk) return rc;
  print_text(ctx, "Max connections set successfully to " + std::to_string(limit));
  return kExitOk;
}

int set_port(Context* ctx, const Args& args) {
  std::uint64_t tcp = 0;
  std::uint64_t udp = 0;
  // The UDP port is optional. When absent it stays 0 and is not sent, so only the TCP port
  // changes.
  if (args.words.size() < 2 || !parse_uint(args.words[1], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX, &tcp) ||
      (args.words.size() > 2 && !parse_uint(args.words[2], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX, &udp))) {
    return fail(ctx, kExitUsage, "the ports must be numbers from " + std::to_string(CONTRACT_PORT_MIN) + " to " +
                                     std::to_string(CONTRACT_PORT_MAX));
  }
  std::vector<Tag> values = {tag_uint(kTagConnTcpPort, tcp)};
  if (udp != 0) values.push_back(tag_uint(kTagConnUdpPort, udp));
  int rc = set_connection_uint(ctx, values, "the ports");
  if (rc != kExitOk) return rc;
  std::string ports = "TCP " + std::to_string(tcp) + (udp ? ", UDP " + std::to_string(udp) : "");
  print_text(ctx, "Ports set successfully (" + ports + "); they apply after a restart of the service");
  return kExitOk;
}

// Sets one string preference and reads it back.
int set_string(Context* ctx, std::uint32_t select, std::uint16_t group, std::uint16_t name,
               const std::string& value, const std::string& what) {
  // Read back in the category that select chooses; only an exact string match counts as set.
  int rc = set_prefs(ctx, group, {tag_string(name, value)}, what);
  Packet prefs;
  if (rc == kExitOk) rc = get_prefs(ctx, select, &prefs);
  if (rc != kExitOk) return rc;
  std::string have = child_string(category(prefs, group), name);
  if (have != value) return fail(ctx, kExitRefused, "the daemon kept the previous " + lower(what));
  print_text(ctx, what + " set successfully to " + value);
  return kExitOk;
}

int set_dir(Context* ctx, const Args& args) {
  // By default the folder is the rest of the line after "dir". With "incoming" or "temp" followed
  // by more words, it is the text after that word. Example: "dir temp /srv/tmp" sets the temp
  // folder to "/srv/tmp".
  std::string path = args.rest.empty() ? "" : args.rest[0];
  std::uint16_t name = kTagDirectoriesIncoming;
  std::string what = "Incoming directory";
  std::string first = args.words.size() > 2 ? lower(args.words[1]) : "";
  if (first == "incoming" || first == "temp") {
    path = args.rest[1];
    name = first == "temp" ? kTagDirectoriesTemp : kTagDirectoriesIncoming;
    what = first == "temp" ? "Temp directory" : what;
  }
  struct stat info;
  // stat runs where this client runs, so the folder must exist on this host, be absolute and fit
  // CONTRACT_FOLDER_MAX.
  if (path.empty() || path[0] != '/' || path.size() > CONTRACT_FOLDER_MAX || stat(path.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return fail(ctx, kExitUsage, "the folder must be an absolute path to a folder that exists");
  }
  // The reload is requested only after the daemon holds the new path, and it is requested for the
  // temp folder as well.
  int rc = set_string(ctx, kPrefsDirectories, kTagPrefsDirectories, name, path, what);
  // The daemon shares the files of its incoming folder, but reads the folders only at start-up
  // or when asked: the shared list would show the old folder's files until a restart.
  if (rc == kExitOk) rc = request_noop(ctx, make_packet(kOpSharedFilesReload), "the folder was set, but the shared files were not reloaded");
  return rc;
}

int set_nickname(Context* ctx, const Args& args) {
  std::string nick = args.rest.empty() ? "" : args.rest[0];
  // The length is counted in bytes, so multibyte characters count several times towards the
  // limits.
  if (nick.size() < CONTRACT_NICKNAME_MIN || nick.size() > CONTRACT_NICKNAME_MAX) {
    return fail(ctx, kExitUsage, "the nickname must be " + std::to_string(CONTRACT_NICKNAME_MIN) + " to " +
                                     std::to_string(CONTRACT_NICKNAME_MAX) + " bytes long");
  }
  return set_string(ctx, kPrefsGeneral, kTagPrefsGeneral, kTagUserNick, nick, "Nickname");
}

}  // namespace

// Each branch asks only for the category it prints. "port" also reads the daemon log to show the
// ports actually in use.
int cmd_get(Context* ctx, const Args& args) {
  std::string which = args.words.empty() ? "" : lower(args.words[0]);
  Packet prefs;
  int rc = kExitOk;
  if (which == "bwlimits" || which == "maxconn" || which == "port") {
    rc = get_prefs(ctx, kPrefsConnections, &prefs);
    if (rc == kExitOk) print_connections(ctx, which, category(prefs, kTagPrefsConnections));
    if (rc == kExitOk && which == "port") rc = print_ports_in_use(ctx, category(prefs, kTagPrefsConnections));
  } else if (which == "nickname") {
    rc = get_prefs(ctx, kPrefsGeneral, &prefs);
    if (rc == kExitOk) print_line(ctx, "Nickname", child_string(category(prefs, kTagPrefsGeneral), kTagUserNick));
  } else if (which == "dir") {
    rc = get_prefs(ctx, kPrefsDirectories, &prefs);
    if (rc == kExitOk) print_dirs(ctx, category(prefs, kTagPrefsDirectories));
  } else {
    rc = fail(ctx, kExitUsage, "get takes bwlimits, maxconn, port, nickname or dir");
  }
  return rc;
}

int cmd_set(Context* ctx, const Args& args) {
  std::string which = args.words.empty() ? "" : lower(args.words[0]);
  // Both spellings lead to the same setter, which reads its own arguments from the second word on.
  if (which == "bwlimit" || which == "bwlimits") return set_bwlimit(ctx, args);
  if (which == "maxconn") return set_maxconn(ctx, args);
  if (which == "port") return set_port(ctx, args);
  if (which == "dir") return set_dir(ctx, args);
  if (which == "nickname") return set_nickname(ctx, args);
  return fail(ctx, kExitUsage, "set takes bwlimit, maxconn, port, dir or nickname");
}

// The commands this source serves.
const Serving kSettingsCommands[] = {
    {CONTRACT_CMD_GET, cmd_get, false},
    {CONTRACT_CMD_SET_BWLIMIT, cmd_set, true},
    {CONTRACT_CMD_SET_MAXCONN, cmd_set, true},
    {CONTRACT_CMD_SET_PORT, cmd_set, true},
    {CONTRACT_CMD_SET_DIR, cmd_set, true},
    {CONTRACT_CMD_SET_NICKNAME, cmd_set, true},
};
// Registers the settings commands; every set variant goes through cmd_set, which dispatches on the
// first word.
EC_COMMAND_FAMILY(kSettingsFamily, kSettingsCommands);

}  // namespace ec

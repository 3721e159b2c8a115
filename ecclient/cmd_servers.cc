// show servers, server add|urladd|remove|modify.
#include "ecclient/commands.h"
#include "ecclient/listing.h"

namespace ec {
namespace {

// A server named on the command line: "IP PORT" or "IP:PORT".
struct ServerAddress {
  // Filled by parse_address; valid only when parse_server returned true.
  std::uint8_t ip[4];
  std::uint16_t port;
  // Normalised through a tag round trip, so it compares equal with read_ipv4 of the daemon's list
  // entries.
  std::string text;  // "a.b.c.d:port"
  // 1 for "IP:PORT", 2 for "IP PORT". After a failed parse it can be 2 even though nothing
  // matched.
  std::size_t words; // words it took
};

bool parse_server(const Args& args, ServerAddress* out) {
  if (args.words.empty()) return false;
  out->words = 1;
  bool ok = parse_address(args.words[0], "", out->ip, &out->port);
  if (!ok && args.words.size() >= 2) {
    ok = parse_address(args.words[0], args.words[1], out->ip, &out->port);
    out->words = 2;
  }
  if (ok) {
    Tag tag = tag_ipv4(kTagServer, out->ip, out->port);
    out->text = read_ipv4(tag, nullptr, nullptr);
  }
  return ok;
}

// Any reply other than the server list is a refusal. On success the reply's tags are moved into
// servers.
int fetch_servers(Context* ctx, std::vector<Tag>* servers) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpGetServerList), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode != kOpServerList) return fail(ctx, kExitRefused, "unexpected reply to the server list");
  *servers = std::move(reply.tags);
  return kExitOk;
}

// Returns the first list entry whose address, formatted by read_ipv4, equals address. The pointer
// is valid only while servers is unchanged.
const Tag* find_server(const std::vector<Tag>& servers, const std::string& address) {
  for (const Tag& server : servers) {
    if (read_ipv4(server, nullptr, nullptr) == address) return &server;
  }
  return nullptr;
}

// The first server of the list with exactly this name.
const Tag* find_server_named(const std::vector<Tag>& servers, const std::string& name) {
  for (const Tag& server : servers) {
    if (child_string(server.children, kTagServerName) == name) return &server;
  }
  return nullptr;
}

// Priority 1 shows as High and 2 as Low; 0, a missing tag or any other value shows as Normal. The
// static flag counts by the tag's presence alone, not by its value.
std::string priority_text(const std::vector<Tag>& t) {
  std::uint64_t prio = child_uint(t, kTagServerPrio, 0);
  std::string text = prio == 1 ? "High" : prio == 2 ? "Low" : "Normal";
  return find(t, kTagServerStatic) != nullptr ? text + " (static)" : text;
}

// The address of the server the daemon is connected (or connecting) to, and the state.
int connection(Context* ctx, std::string* address, std::string* state) {
  Packet reply;
  // Uses the same status request as cmd_status. Only the connection-state tag is read here.
  int rc = request(ctx, make_packet(kOpStatReq, {tag_uint(kTagDetailLevel, kDetailCmd)}), &reply);
  if (rc != kExitOk) return rc;
  const Tag* conn = find(reply.tags, kTagConnState);
  std::uint64_t bits = 0;
  if (conn != nullptr && read_uint(*conn, &bits)) {
    const Tag* server = find(conn->children, kTagServer);
    // address is written only when the state tag has a server child; otherwise it keeps the
    // caller's value (empty in cmd_show_servers).
    if (server != nullptr) *address = read_ipv4(*server, nullptr, nullptr);
  }
  *state = (bits & 0x01) ? "Connected" : (bits & 0x02) ? "Connecting" : "";
  return kExitOk;
}

// Parses "static on|off" or "priority low|normal|high" into the tag that changes it.
bool modify_value(const std::string& field, const std::string& value, Tag* out) {
  // The value is compared case-insensitively; the field name must already be lower case
  // (cmd_server_modify lowers it).
  std::string v = lower(value);
  if (field == "static" && (v == "on" || v == "yes" || v == "1" || v == "off" || v == "no" || v == "0")) {
    *out = tag_uint(kTagServerStatic, (v == "on" || v == "yes" || v == "1") ? 1 : 0);
    return true;
  }
  // These codes match priority_text: 0 Normal, 1 High, 2 Low. A field of "static" with a priority
  // word, or the reverse, returns false.
  int prio = v == "normal" ? 0 : v == "high" ? 1 : v == "low" ? 2 : -1;
  if (field == "priority" && prio >= 0) {
    *out = tag_uint(kTagServerPrio, static_cast<std::uint64_t>(prio));
    return true;
  }
  return false;
}

}  // namespace

int cmd_show_servers(Context* ctx, const Args&) {
  std::vector<Tag> servers;
  std::string connected;
  std::string state;
  // Two requests: the list, then the connection state. Either failure ends the command before any
  // row prints.
  int rc = fetch_servers(ctx, &servers);
  if (rc == kExitOk) rc = connection(ctx, &connected, &state);
  if (rc != kExitOk) return rc;
  for (const Tag& server : servers) {
    std::string ip;
    unsigned port = 0;
    std::string address = read_ipv4(server, &ip, &port);
    const std::vector<Tag>& t = server.children;
    print_row(ctx, {ip, std::to_string(port), child_string(t, kTagServerName),
                    std::to_string(child_uint(t, kTagServerPing, 0)),
                    std::to_string(child_uint(t, kTagServerUsers, 0)),
                    std::to_string(child_uint(t, kTagServerUsersMax, 0)),
                    std::to_string(child_uint(t, kTagServerFiles, 0)), priority_text(t),
                    std::to_string(child_uint(t, kTagServerFailed, 0)),
                    address == connected && !state.empty() ? state : "Disconnected"});
  }
  return kExitOk;
}

int cmd_server_add(Context* ctx, const Args& args) {
  ServerAddress address;
  // The address must come first; any words after it form the optional name.
  if (!parse_server(args, &address)) return fail(ctx, kExitUsage, "give the server as an IPv4 address and a port from 1 to 65535");
  std::vector<Tag> tags = {tag_string(kTagServerAddress, address.text)};
  if (args.words.size() > address.words) tags.push_back(tag_string(kTagServerName, args.rest[address.words - 1]));
  int rc = request_noop(ctx, make_packet(kOpServerAdd, tags), "the daemon did not add the server");
  std::vector<Tag> servers;
  // A no-op reply alone is not trusted: the list is read back, and the address must be in it.
  if (rc == kExitOk) rc = fetch_servers(ctx, &servers);
  if (rc != kExitOk) return rc;
  if (find_server(servers, address.text) == nullptr) {
    return fail(ctx, kExitRefused, "the daemon did not add the server; its address is filtered or already in the list");
  }
  print_text(ctx, "Server " + address.text + " added successfully");
  return kExitOk;
}

int cmd_server_urladd(Context* ctx, const Args& args) {
  std::string url = args.words.empty() ? "" : args.words[0];
  // The scheme test is case-sensitive. An empty argument fails it, because comparing an empty
  // string with the prefix is non-zero.
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) {
    return fail(ctx, kExitUsage, "the server list address must begin with http:// or https://");
  }
  int rc = request_noop(ctx, make_packet(kOpServerUpdateFromUrl, {tag_string(kTagString, url)}),
                        "server list not requested");
  if (rc != kExitOk) return rc;
  print_text(ctx, "Server list download started successfully from " + url);
  return kExitOk;
}

// A server by IP:PORT, IP PORT, or its name (the rest of the words).
int cmd_server_remove(Context* ctx, const Args& args) {
  ServerAddress address;
  bool parsed = parse_server(args, &address);
  // With no words at all there is nothing to match. A non-address word is taken as the start of a
  // name.
  if (!parsed && args.words.empty()) return fail(ctx, kExitUsage, "name the server to remove by IP:PORT or by its name");
  std::vector<Tag> servers;
  int rc = fetch_servers(ctx, &servers);
  if (rc != kExitOk) return rc;
  // A name is the whole argument text with spaces trimmed and must equal a server name exactly;
  // the first match wins.
  const Tag* server = parsed ? find_server(servers, address.text) : find_server_named(servers, base::trim(args.text, " "));
  if (server == nullptr) return fail(ctx, kExitRefused, "no server in the list has that address or name");
  // The address is taken from the daemon's own entry, so a server found by name gets its IP and
  // port here, and the remove request uses the daemon's form.
  address.text = read_ipv4(*server, nullptr, nullptr);
  parse_address(address.text, "", address.ip, &address.port);
  // Read before the removal, while the entry is still in the fetched list.
  bool is_static = find(server->children, kTagServerStatic) != nullptr;
  rc = request_noop(ctx, make_packet(kOpServerRemove, {tag_ipv4(kTagServer, address.ip, address.port)}),
                    "server not removed");
  if (rc != kExitOk) return rc;
  print_line(ctx, "Status", "Server " + address.text + " removed");
  // Its flag cannot be cleared safely (see cmd_server_modify).
  if (is_static) print_line(ctx, "Note", "the server is static in the daemon's settings and comes back after a restart");
  return kExitOk;
}

// A server by IP:PORT, IP PORT or its one-word name, then the field and its value.
int cmd_server_modify(Context* ctx, const Args& args) {
  ServerAddress address;
  Tag value;
  bool parsed = parse_server(args, &address);
  // parse_server may have left words at 2 after failing; a name is always one word.
  if (!parsed) address.words = 1;  // a name
  std::string field = args.words.size() > address.words ? lower(args.words[address.words]) : "";
  // These fields are refused before the usage check, so their message names the field instead of
  // giving the general usage.
  if (field == "name" || field == "desc" || field == "description" || field == "port") {
    return fail(ctx, kExitRefused, "the daemon cannot change a server's " + field +
                                       "; remove the server and add it again");
  }
  // Needs the server, the field and a value word after the server; the value is parsed by
  // modify_value.
  if (args.words.size() < address.words + 2 || !modify_value(field, args.words[address.words + 1], &value)) {
    return fail(ctx, kExitUsage, "a server can be changed only in its static flag (on or off) and its priority (low, normal or high)");
  }
  std::vector<Tag> servers;
  int rc = fetch_servers(ctx, &servers);
  if (rc != kExitOk) return rc;
  // A name here is the first word only, unlike cmd_server_remove, which takes the whole text.
  if ((parsed ? find_server(servers, address.text) : find_server_named(servers, args.words[0])) == nullptr) {
    return fail(ctx, kExitRefused, "no server in the list has that address or name");
  }
  // The daemon finds the server to change by an object number that only its update request
  // tells, and that request can stop the daemon (see listing.h).
  return fail(ctx, kExitRefused, "the daemon's static flag and priority of a server cannot be changed safely "
                                 "from here; remove the server and add it again");
}

// The commands this source serves.
const Serving kServerCommands[] = {
    {CONTRACT_CMD_SHOW_SERVERS, cmd_show_servers, false},
    {CONTRACT_CMD_SERVER_ADD, cmd_server_add, false},
    {CONTRACT_CMD_SERVER_URLADD, cmd_server_urladd, false},
    {CONTRACT_CMD_SERVER_REMOVE, cmd_server_remove, false},
    {CONTRACT_CMD_SERVER_MODIFY, cmd_server_modify, false},
};
// Registers the server commands for the dispatcher.
EC_COMMAND_FAMILY(kServerFamily, kServerCommands);

}  // namespace ec

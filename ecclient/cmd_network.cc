// connect, disconnect, status, statistics, shutdown.
#include <unistd.h>

#include <cstdio>

#include "base/base.h"
#include "ecclient/commands.h"

namespace ec {
namespace {

constexpr std::uint8_t kOpGetLastLogEntry = 0x3E;  // reply: LOG with the newest log line

// The label of a daemon message line: the network it speaks of.
std::string network_label(const std::string& text) {
  if (text.find("eD2k") != std::string::npos) return "eD2k";
  if (text.find("Kad") != std::string::npos) return "Kad";
  return "Status";
}

// Prints a STRINGS reply as labelled lines, a NOOP as the given line, a FAILED as an error.
int print_reply(Context* ctx, const Packet& reply, const std::string& noop_label,
                const std::string& noop_text) {
  if (reply.opcode == kOpFailed) return fail(ctx, kExitRefused, first_string(reply));
  if (reply.opcode == kOpNoop) {
    print_line(ctx, noop_label, noop_text);
    return kExitOk;
  }
  for (const Tag& tag : reply.tags) {
    if (tag.name == kTagString) print_line(ctx, network_label(read_string(tag)), read_string(tag));
  }
  return kExitOk;
}

int network_request(Context* ctx, std::uint8_t opcode, const std::string& label,
                    const std::string& text, std::vector<Tag> tags = {}) {
  Packet reply;
  int rc = request(ctx, make_packet(opcode, std::move(tags)), &reply);
  return rc != kExitOk ? rc : print_reply(ctx, reply, label, text);
}

// The daemon's newest log line without its time stamp, when it says why an eD2k
// connection cannot start (the connect request itself only says "Connecting").
int ed2k_refusal(Context* ctx, std::string* reason) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpGetLastLogEntry), &reply);
  if (rc != kExitOk) return rc;
  std::string line;
  for (const Tag& tag : reply.tags) {
    if (tag.name == kTagString) line = read_string(tag);
  }
  std::string::size_type at = line.find("No valid servers");
  reason->clear();
  if (at != std::string::npos) *reason = line.substr(at);
  while (!reason->empty() && (reason->back() == '\n' || reason->back() == ' ')) reason->pop_back();
  return kExitOk;
}

// connect and connect ed2k: the reply, unless the log shows that eD2k could not start;
// then the reason replaces the eD2k line, and is the error when no other network starts.
int connect_networks(Context* ctx, std::uint8_t opcode, std::vector<Tag> tags) {
  Packet reply;
  std::string reason;
  int rc = request(ctx, make_packet(opcode, std::move(tags)), &reply);
  bool starting = reply.opcode == kOpNoop;  // only a start that is under way can have failed
  for (const Tag& tag : reply.tags) {
    starting = starting || (tag.name == kTagString && read_string(tag).find("Connecting to eD2k") != std::string::npos);
  }
  if (rc == kExitOk && starting) rc = ed2k_refusal(ctx, &reason);
  if (rc != kExitOk) return rc;
  if (reason.empty()) return print_reply(ctx, reply, "eD2k", "Connecting to eD2k...");
  bool other = false;
  for (const Tag& tag : reply.tags) {
    std::string text = tag.name == kTagString ? read_string(tag) : "";
    if (text.empty() || network_label(text) == "eD2k") continue;
    print_line(ctx, network_label(text), text);
    other = true;
  }
  if (!other) return fail(ctx, kExitRefused, reason);
  print_line(ctx, "eD2k", reason);
  return kExitOk;
}

std::string ed2k_state(std::uint64_t state, const Tag* conn) {
  if (state & 0x01) {
    const Tag* server = conn == nullptr ? nullptr : find(conn->children, kTagServer);
    std::string where;
    if (server != nullptr) {
      where = " to " + child_string(server->children, kTagServerName) + " [" +
              read_ipv4(*server, nullptr, nullptr) + "]";
    }
    std::uint64_t id = conn == nullptr ? 0 : child_uint(conn->children, kTagEd2kId, 0);
    return "Connected" + where + (id < 16777216 ? " with LowID" : " with HighID");
  }
  return (state & 0x02) ? "Connecting" : "Not connected";
}

std::string kad_state(std::uint64_t state) {
  if (state & 0x04) return (state & 0x08) ? "Connected (firewalled)" : "Connected";
  return (state & 0x10) ? "Running, not connected" : "Not running";
}

// Whether each network is switched on in the daemon's preferences. Asked only when one of
// them is not connected: a network switched off there is "Disabled", and connecting it can
// only fail.
int networks_enabled(Context* ctx, bool* ed2k, bool* kad) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpGetPreferences, {tag_uint(kTagSelectPrefs, kPrefsConnections)}), &reply);
  if (rc != kExitOk) return rc;
  const Tag* conn = find(reply.tags, kTagPrefsConnections);
  if (reply.opcode != kOpSetPreferences || conn == nullptr) return kExitOk;  // not told: both count as on
  *ed2k = find(conn->children, kTagNetworkEd2k) != nullptr;
  *kad = find(conn->children, kTagNetworkKademlia) != nullptr;
  return kExitOk;
}

// The daemon's eD2k connection: its state bits, the server it is at (or trying) and the
// state as status words it.
int ed2k_connection(Context* ctx, std::uint64_t* bits, std::string* address, std::string* text) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpStatReq, {tag_uint(kTagDetailLevel, kDetailCmd)}), &reply);
  if (rc != kExitOk) return rc;
  const Tag* conn = find(reply.tags, kTagConnState);
  *bits = 0;
  address->clear();
  if (conn != nullptr && read_uint(*conn, bits)) {
    const Tag* server = find(conn->children, kTagServer);
    if (server != nullptr) *address = read_ipv4(*server, nullptr, nullptr);
  }
  *text = ed2k_state(*bits, conn);
  return kExitOk;
}

// The failed attempts the daemon counts for a server of its list; -1 when it is not listed.
int server_failures(Context* ctx, const std::string& address, std::int64_t* failures) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpGetServerList), &reply);
  if (rc != kExitOk) return rc;
  *failures = -1;
  for (const Tag& server : reply.tags) {
    if (read_ipv4(server, nullptr, nullptr) == address) {
      *failures = static_cast<std::int64_t>(child_uint(server.children, kTagServerFailed, 0));
    }
  }
  return kExitOk;
}

// Connects to one server of the list and waits (at most kConnectWaitMs) for the outcome:
// connected, refused, or still connecting.
int connect_server(Context* ctx, const Tag& server) {
  constexpr std::int64_t kConnectWaitMs = 5000;
  std::string address = read_ipv4(server, nullptr, nullptr);
  std::int64_t before = -1;
  int rc = server_failures(ctx, address, &before);
  if (rc != kExitOk) return rc;
  if (before < 0) return fail(ctx, kExitRefused, "no server in the list has that address");
  Packet reply;
  rc = request(ctx, make_packet(kOpServerConnect, {server}), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode == kOpFailed) return fail(ctx, kExitRefused, "the daemon did not try to connect to the server");
  const std::int64_t start_ms = base_monotonic_ms();
  for (;;) {
    std::uint64_t bits = 0;
    std::string at, text;
    std::int64_t failures = 0;
    rc = ed2k_connection(ctx, &bits, &at, &text);
    if (rc == kExitOk) rc = server_failures(ctx, address, &failures);
    if (rc != kExitOk) return rc;
    if ((bits & 0x01) && at == address) {
      print_line(ctx, "eD2k", text);
      return kExitOk;
    }
    // The daemon counts a refusal as a failure; an attempt that could not even start (no
    // route) only leaves it neither connected nor connecting.
    if (failures > before || (bits & 0x03) == 0) return fail(ctx, kExitRefused, "the server did not accept the connection");
    if (base_monotonic_ms() - start_ms >= kConnectWaitMs) break;
    usleep(100 * 1000);
  }
  print_line(ctx, "eD2k", "Connecting");
  return kExitOk;
}

std::string limit_text(std::uint64_t bytes_per_second) {
  return bytes_per_second == 0 ? "unlimited" : format_speed(bytes_per_second);
}

}  // namespace

int cmd_connect(Context* ctx, const Args& args) {
  if (args.words.empty()) return connect_networks(ctx, kOpConnect, {});
  std::string network = lower(args.words[0]);
  if (network == "ed2k") return connect_networks(ctx, kOpServerConnect, {});
  if (network == "kad") return network_request(ctx, kOpKadStart, "Kad", "Connecting to Kad...");
  // A server of the list: "IP:PORT" or "IP PORT".
  std::uint8_t ip[4];
  std::uint16_t port = 0;
  if (parse_address(args.words[0], "", ip, &port) ||
      (args.words.size() > 1 && parse_address(args.words[0], args.words[1], ip, &port))) {
    return connect_server(ctx, tag_ipv4(kTagServer, ip, port));
  }
  return fail(ctx, kExitUsage, "connect takes ed2k, kad or a server address as IP:port (port 1 to 65535)");
}

// One line per network asked, whatever the daemon words: "eD2k: Disconnected", "Kad: Disconnected".
int cmd_disconnect(Context* ctx, const Args& args) {
  std::string network = args.words.empty() ? "" : lower(args.words[0]);
  if (!network.empty() && network != "ed2k" && network != "kad") return fail(ctx, kExitUsage, "disconnect takes ed2k or kad");
  std::uint8_t opcode = network.empty() ? kOpDisconnect : network == "ed2k" ? kOpServerDisconnect : kOpKadStop;
  Packet reply;
  int rc = request(ctx, make_packet(opcode), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode == kOpFailed) return fail(ctx, kExitRefused, first_string(reply));
  if (network != "kad") print_line(ctx, "eD2k", "Disconnected");
  if (network != "ed2k") print_line(ctx, "Kad", "Disconnected");
  return kExitOk;
}

int cmd_status(Context* ctx, const Args&) {
  Packet reply;
  int rc = request(ctx, make_packet(kOpStatReq, {tag_uint(kTagDetailLevel, kDetailCmd)}), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode != kOpStats) return fail(ctx, kExitRefused, "unexpected reply to status");
  const std::vector<Tag>& t = reply.tags;
  const Tag* conn = find(t, kTagConnState);
  std::uint64_t state = 0;
  if (conn != nullptr) read_uint(*conn, &state);
  bool ed2k_on = true;
  bool kad_on = true;
  if ((state & 0x03) == 0 || (state & 0x14) == 0) rc = networks_enabled(ctx, &ed2k_on, &kad_on);
  if (rc != kExitOk) return rc;
  print_line(ctx, "eD2k", (state & 0x03) == 0 && !ed2k_on ? "Disabled" : ed2k_state(state, conn));
  print_line(ctx, "Kad", (state & 0x14) == 0 && !kad_on ? "Disabled" : kad_state(state));
  print_line(ctx, "Download speed", format_speed(child_uint(t, kTagStatsDlSpeed, 0)));
  print_line(ctx, "Upload speed", format_speed(child_uint(t, kTagStatsUlSpeed, 0)));
  print_line(ctx, "Download limit", limit_text(child_uint(t, kTagStatsDlSpeedLimit, 0)));
  print_line(ctx, "Upload limit", limit_text(child_uint(t, kTagStatsUlSpeedLimit, 0)));
  print_line(ctx, "Upload queue", std::to_string(child_uint(t, kTagStatsUlQueueLen, 0)));
  print_line(ctx, "Sources", std::to_string(child_uint(t, kTagStatsTotalSrcCount, 0)));
  print_line(ctx, "eD2k users", std::to_string(child_uint(t, kTagStatsEd2kUsers, 0)));
  print_line(ctx, "eD2k files", std::to_string(child_uint(t, kTagStatsEd2kFiles, 0)));
  print_line(ctx, "Kad users", std::to_string(child_uint(t, kTagStatsKadUsers, 0)));
  print_line(ctx, "Kad files", std::to_string(child_uint(t, kTagStatsKadFiles, 0)));
  print_line(ctx, "Kad nodes", std::to_string(child_uint(t, kTagStatsKadNodes, 0)));
  return kExitOk;
}

int cmd_shutdown(Context* ctx, const Args&) {
  int rc = ensure_session(ctx);
  if (rc != kExitOk) return rc;
  Packet reply;
  rc = session_request(&ctx->session, make_packet(kOpShutdown), &reply);
  // The daemon closes the connection as it goes down: that is its confirmation.
  if (rc != kSessionClosed && !(rc == kSessionOk && reply.opcode == kOpNoop)) {
    return fail(ctx, kExitRefused, "the daemon did not accept the shutdown");
  }
  session_close(&ctx->session);
  ctx->connected = false;
  // Wait (at most 10 s in all) until the daemon stops answering, so that the caller finds
  // it gone. A daemon busy shutting down may accept and not answer: one second per probe.
  Config probe_config = ctx->config;
  probe_config.timeout_s = 1;
  const std::int64_t start_ms = base_monotonic_ms();
  for (;;) {
    Session probe;
    std::string message;
    int status = session_open(probe_config, &probe, &message);
    session_close(&probe);
    if (status == kSessionDown) {
      print_line(ctx, "Status", "The daemon has shut down.");
      return kExitOk;
    }
    if (base_monotonic_ms() - start_ms >= 10000) break;
    usleep(100 * 1000);
  }
  print_line(ctx, "Status", "Shutdown requested; the daemon still answers.");
  return kExitOk;
}

// The commands this source serves.
const Serving kNetworkCommands[] = {
    {CONTRACT_CMD_CONNECT, cmd_connect, false},
    {CONTRACT_CMD_DISCONNECT, cmd_disconnect, false},
    {CONTRACT_CMD_STATUS, cmd_status, false},
    {CONTRACT_CMD_SHUTDOWN, cmd_shutdown, false},
};
EC_COMMAND_FAMILY(kNetworkFamily, kNetworkCommands);

}  // namespace ec

// Connection commands, status, statistics and shutdown of the simulated daemon.
#include <string>

#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// As a real daemon words it.
const char kNoServers[] = "No valid servers to which to connect found in server list.";

// connected_at is written only when is_connected is false, so connecting again while already
// connected keeps the first time.
void note_connected(Ctx& ctx) {
  if (!is_connected(ctx)) kv_set_int(ctx, "connected_at", ctx.now_ms);
}

// Nothing of the simulation listens at a loopback or private address: a server there
// refuses the connection, as a real daemon finds when it tries.
bool answers(const std::string& ip) {
  return ip.rfind("127.", 0) != 0 && ip.rfind("10.", 0) != 0 && ip.rfind("192.168.", 0) != 0 &&
         !(ip.rfind("172.", 0) == 0 && ip.size() > 6 && std::stoi(ip.substr(4)) >= 16 && std::stoi(ip.substr(4)) <= 31);
}

// Connects eD2k to the server `id`, or with id 0 to the best one (priority, then order).
// False (and the server's failures counted) when it refuses.
bool connect_ed2k(Ctx& ctx, int64_t id) {
  // ?1 and ?2 both take id. An id of 0 makes the WHERE true for every row, so the ordering picks
  // the server; any other id selects only that row. High sorts first and Low last, any other
  // priority ranks with Normal, and ties go to the lower id.
  Query q(ctx.db,
          "SELECT ip, port, name, id FROM servers WHERE ? = 0 OR id = ? ORDER BY"
          " CASE priority WHEN 'High' THEN 0 WHEN 'Low' THEN 2 ELSE 1 END, id LIMIT 1");
  q.num(1, id).num(2, id);
  if (!q.row()) {
    ctx.out += "eD2k: " + std::string(kNoServers) + "\n";
    return false;
  }
  std::string addr = q.col_text(0) + ":" + to_str(q.col_num(1));
  // A refused server gets its failed count raised but nothing is printed here; the caller decides
  // what to report.
  if (!answers(q.col_text(0))) {
    Query failed(ctx.db, "UPDATE servers SET failed = failed + 1 WHERE id = ?");
    failed.num(1, q.col_num(3)).run();
    return false;
  }
  note_connected(ctx);
  kv_set(ctx, "ed2k_server", addr);
  ctx.out += "eD2k: Connected to " + q.col_text(2) + " [" + addr + "] with HighID\n";
  return true;
}

void connect_kad(Ctx& ctx) {
  note_connected(ctx);
  kv_set(ctx, "kad", "1");
  ctx.out += "Kad: Connected\n";
}

// Reports connected only while the stored address still matches a server in the list. An address
// that no longer matches reads as Not connected.
std::string ed2k_state(Ctx& ctx) {
  std::string addr = kv_get(ctx, "ed2k_server");
  if (addr.empty()) return "Not connected";
  int64_t id = 0;
  if (!find_server(ctx, addr, &id)) return "Not connected";
  Query q(ctx.db, "SELECT name FROM servers WHERE id = ?");
  q.num(1, id);
  return "Connected to " + (q.row() ? q.col_text(0) : addr) + " [" + addr + "] with HighID";
}

// Meant for single-value queries. No row, or a failed prepare, gives 0.
int64_t count_of(Ctx& ctx, const char* sql) {
  Query q(ctx.db, sql);
  return q.row() ? q.col_num(0) : 0;
}

int64_t server_count(Ctx& ctx) { return count_of(ctx, "SELECT COUNT(*) FROM servers"); }

// Sums the speeds of every current upload, whatever its state.
int64_t upload_speed(Ctx& ctx) {
  int64_t total = 0;
  for (const Upload& u : current_uploads(ctx)) total += u.speed;
  return total;
}

}  // namespace

// connect: both networks; ed2k or kad (any case); or a server of the list by IP:port.
void cmd_connect(Ctx& ctx, const Args& args) {
  const std::vector<std::string>& w = args.words;
  std::string network = w.size() > 1 ? base::lower(w[1]) : std::string();
  int64_t id = 0;
  // An empty server list fails an explicit ed2k before anything is tried. With no network named,
  // this check is skipped.
  if (network == "ed2k" && server_count(ctx) == 0) {
    fail(ctx, kExitRefused, kNoServers);
  } else if (network.empty() || network == "ed2k" || network == "kad") {
    // With no network named, ed2k is tried and kad connects regardless, so a refused server is not
    // reported as a failure; only an explicit ed2k reports it. keep_changes is set on every path
    // of this branch.
    bool ed2k = network != "kad" && connect_ed2k(ctx, 0);
    if (network != "ed2k") connect_kad(ctx);
    if (network == "ed2k" && !ed2k) fail(ctx, kExitRefused, "the server did not accept the connection.");
    ctx.keep_changes = true;
  } else if (!valid_server_address(w[1]) || w.size() > 2) {
    fail(ctx, kExitWrongCall, "connect takes ed2k, kad or a server address as IP:port (port 1 to 65535).");
  } else if (!find_server(ctx, w[1], &id)) {
    fail(ctx, kExitRefused, "no server in the list has that address.");
  } else if (!connect_ed2k(ctx, id)) {
    fail(ctx, kExitRefused, "the server did not accept the connection.");
    ctx.keep_changes = true;  // the failure is counted
  }
}

// Network names here are case-sensitive, unlike in cmd_connect. With no name, both networks are
// disconnected.
void cmd_disconnect(Ctx& ctx, const Args& args) {
  const std::vector<std::string>& w = args.words;
  if (w.size() > 1 && w[1] != "ed2k" && w[1] != "kad") {
    fail(ctx, kExitWrongCall, "the network to disconnect must be ed2k or kad.");
    return;
  }
  if (w.size() == 1 || w[1] == "ed2k") {
    kv_set(ctx, "ed2k_server", "");
    ctx.out += "eD2k: Disconnected\n";
  }
  if (w.size() == 1 || w[1] == "kad") {
    kv_set(ctx, "kad", "0");
    ctx.out += "Kad: Disconnected\n";
  }
}

void cmd_status(Ctx& ctx, const Args&) {
  // download_rate is consulted only while some download is active; otherwise the speed shown is 0.
  bool downloading = !active_downloads(ctx).empty();
  ctx.out += "eD2k: " + ed2k_state(ctx) + "\n";
  ctx.out += std::string("Kad: ") + (kv_get(ctx, "kad") == "1" ? "Connected" : "Not connected") +
             "\n";
  ctx.out += "Download speed: " + fmt_speed(downloading ? download_rate(ctx) : 0) + "\n";
  ctx.out += "Upload speed: " + fmt_speed(upload_speed(ctx)) + "\n";
  // Every current upload counts here, whatever its state.
  ctx.out += "Clients in queue: " + to_str((int64_t)current_uploads(ctx).size()) + "\n";
}

// The contract's statistics, in its order: sizes in whole bytes (this session, then all
// time), the uptime in whole seconds.
void cmd_statistics(Ctx& ctx, const Args&) {
  // The uploaded total starts from the stored xferred_all of shared files and adds each current
  // upload's bytes. Active counts only uploads in state Uploading. Both figures on each Data line
  // print the same number.
  int64_t uploaded = count_of(ctx, "SELECT COALESCE(SUM(xferred_all), 0) FROM shared");
  int64_t active = 0;
  for (const Upload& u : current_uploads(ctx)) {
    uploaded += u.uploaded;
    active += u.state == "Uploading" ? 1 : 0;
  }
  std::string downloaded = to_str(kv_int(ctx, "downloaded_total"));
  // Milliseconds since started_at, divided down to whole seconds; for example, 125999 ms gives
  // 125.
  ctx.out += "Uptime: " + to_str((ctx.now_ms - kv_int(ctx, "started_at")) / 1000) + "\n";
  ctx.out += "Transfer / Uploads / Uploaded Data (Session (Total)): " + to_str(uploaded) + " (" +
             to_str(uploaded) + ")\n";
  ctx.out += "Transfer / Uploads / Active Uploads: " + to_str(active) + "\n";
  ctx.out += "Transfer / Downloads / Downloaded Data (Session (Total)): " + downloaded + " (" +
             downloaded + ")\n";
  ctx.out += "Servers / Total: " + to_str(count_of(ctx, "SELECT COUNT(*) FROM servers")) + "\n";
  ctx.out += "Shared Files / Number of Shared Files: " +
             to_str(count_of(ctx, "SELECT COUNT(*) FROM shared")) + "\n";
  ctx.out += "Shared Files / Total size of Shared Files: " +
             to_str(count_of(ctx, "SELECT COALESCE(SUM(size), 0) FROM shared")) + "\n";
}

// service_set changes nothing when the service is already off, but the shutdown line is printed
// either way.
void cmd_shutdown(Ctx& ctx, const Args&) {
  service_set(ctx, false);
  ctx.out += "Shutdown: the daemon is shutting down\n";
}

// The commands this source serves.
const Serving kConnectionCommands[] = {
    {CONTRACT_CMD_CONNECT, cmd_connect},
    {CONTRACT_CMD_DISCONNECT, cmd_disconnect},
    {CONTRACT_CMD_STATUS, cmd_status},
    {CONTRACT_CMD_STATISTICS, cmd_statistics},
    {CONTRACT_CMD_SHUTDOWN, cmd_shutdown},
};
SIM_COMMAND_FAMILY(kConnectionFamily, kConnectionCommands);

}  // namespace sim

// The server list: listing, adding (directly or from a URL), removing and modifying.
#include <string>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// The same limit of 100 bytes is named in the error lines.
constexpr size_t kMaxServerName = 100;
const char kModifyUsage[] =
    "give the server's ADDRESS:PORT, then priority high, normal or low; static on or off;"
    " or name and a new name of 1 to 100 bytes.";

bool valid_ipv4(const std::string& ip) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot = ip.find('.'); ; dot = ip.find('.', start)) {
    parts.push_back(ip.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  int64_t v = 0;
  if (parts.size() != 4) return false;
  for (const std::string& p : parts) {
    if (p.size() > 3 || (p.size() > 1 && p[0] == '0') || !parse_int(p, 0, 255, &v)) return false;
  }
  return true;
}

// Splits "ip:port" (or takes ip and port from two words); returns 0 when both are valid.
int parse_address(const std::string& addr, std::string* ip, int64_t* port) {
  // The last colon splits the text, so the port is whatever follows it.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return -1;
  *ip = addr.substr(0, colon);
  if (!valid_ipv4(*ip) || !parse_int(addr.substr(colon + 1), 1, 65535, port)) return -1;
  return 0;
}

bool valid_server_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxServerName && !has_control_char(name);
}

int insert_server(Ctx& ctx, const std::string& ip, int64_t port, const std::string& name,
                  int64_t users, int64_t files) {
  Query q(ctx.db,
          "INSERT OR IGNORE INTO servers(ip, port, name, ping, users, max_users, files,"
          " priority, failed, static) VALUES(?, ?, ?, 0, ?, ?, ?, 'Normal', 0, 0)");
  // max_users is always four times users.
  q.text(1, ip).num(2, port).text(3, name).num(4, users).num(5, users * 4).num(6, files);
  if (q.run() != 0) return -1;
  // 0 when a row went in, 1 when INSERT OR IGNORE added nothing, -1 when the statement failed.
  return sqlite3_changes(ctx.db) == 1 ? 0 : 1;
}

bool valid_url(const std::string& url) {
  size_t scheme = url.rfind("http://", 0) == 0 ? 7 : url.rfind("https://", 0) == 0 ? 8 : 0;
  if (scheme == 0 || url.size() <= scheme || url.size() > 400) return false;
  if (url[scheme] == '/' || has_control_char(url)) return false;
  return url.find(' ') == std::string::npos;
}

std::string server_name(Ctx& ctx, int64_t id) {
  Query q(ctx.db, "SELECT name, ip || ':' || port FROM servers WHERE id = ?");
  q.num(1, id);
  // "name [ip:port]", or an empty string when no server has that id.
  return q.row() ? q.col_text(0) + " [" + q.col_text(1) + "]" : std::string();
}

// Accepts the same changes as modify_server's branches, so a change that passes here always finds
// its SQL there.
bool valid_change(const std::string& what, const std::string& value) {
  return (what == "priority" && (value == "high" || value == "normal" || value == "low")) ||
         (what == "static" && (value == "on" || value == "off")) || (what == "name" && valid_server_name(value));
}

int modify_server(Ctx& ctx, int64_t id, const std::string& what, const std::string& value) {
  const char* sql = nullptr;
  std::string stored = value;
  if (what == "priority" && (value == "high" || value == "normal" || value == "low")) {
    sql = "UPDATE servers SET priority = ? WHERE id = ?";
    // Priorities are stored capitalised and static as "1" or "0", all bound as text.
    stored = value == "high" ? "High" : value == "low" ? "Low" : "Normal";
  } else if (what == "static" && (value == "on" || value == "off")) {
    sql = "UPDATE servers SET static = ? WHERE id = ?";
    stored = value == "on" ? "1" : "0";
  } else if (what == "name" && valid_server_name(value)) {
    sql = "UPDATE servers SET name = ? WHERE id = ?";
  }
  if (!sql) return -1;
  Query q(ctx.db, sql);
  return q.text(1, stored).num(2, id).run();
}

}  // namespace

bool valid_server_address(const std::string& text) {
  std::string ip;
  int64_t port = 0;
  return parse_address(text, &ip, &port) == 0;
}

// A key that parses as ADDRESS:PORT is looked up by ip and port. Any other key must equal a name
// exactly; with repeated names, the lowest id wins.
bool find_server(Ctx& ctx, const std::string& key, int64_t* id) {
  std::string ip;
  int64_t port = 0;
  bool by_addr = parse_address(key, &ip, &port) == 0;
  Query q(ctx.db, by_addr ? "SELECT id FROM servers WHERE ip = ? AND port = ?"
                          : "SELECT id FROM servers WHERE name = ? ORDER BY id LIMIT 1");
  q.text(1, by_addr ? ip : key);
  if (by_addr) q.num(2, port);
  if (!q.row()) return false;
  *id = q.col_num(0);
  return true;
}

void cmd_show_servers(Ctx& ctx, const Args&) {
  // The connected server is kept as "ip:port" text and compared with each row's address.
  std::string connected = kv_get(ctx, "ed2k_server");
  Query q(ctx.db,
          "SELECT ip, port, name, ping, users, max_users, files, priority, failed"
          " FROM servers ORDER BY id");
  while (q.row()) {
    std::string addr = q.col_text(0) + ":" + to_str(q.col_num(1));
    ctx.out += q.col_text(0) + "\t" + to_str(q.col_num(1)) + "\t" + q.col_text(2);
    // Columns 3 to 6 are ping, users, max_users and files.
    for (int i = 3; i <= 6; ++i) ctx.out += "\t" + to_str(q.col_num(i));
    ctx.out += "\t" + q.col_text(7) + "\t" + to_str(q.col_num(8));
    ctx.out += addr == connected ? "\tConnected\n" : "\tDisconnected\n";
  }
}

void cmd_server_add(Ctx& ctx, const Args& args) {
  const std::vector<std::string>& w = args.words;
  std::string ip, name;
  int64_t port = 0;
  bool joined = w.size() > 2 && parse_address(w[2], &ip, &port) == 0;
  bool apart = !joined && w.size() > 3 && parse_address(w[2] + ":" + w[3], &ip, &port) == 0;
  if (!joined && !apart) {
    fail(ctx, kExitWrongCall,
         "give the server as an IPv4 address and a port from 1 to 65535"
         " (ADDRESS PORT or ADDRESS:PORT).");
    return;
  }
  name = text_after_words(args.text, joined ? 3 : 4);
  if (name.empty()) name = "Server " + ip + ":" + to_str(port);
  if (!valid_server_name(name)) {
    fail(ctx, kExitWrongCall, "a server name needs 1 to 100 bytes without control characters.");
  } else if (ip.rfind("127.", 0) == 0 || ip.rfind("0.", 0) == 0) {
    // A real daemon takes no server at a loopback or "this network" address.
    fail(ctx, kExitRefused, "the daemon did not add the server; its address is filtered or already in the list.");
  } else if (insert_server(ctx, ip, port, name, 0, 0) != 0) {
    // Reached both when the row already exists and when the insert fails.
    fail(ctx, kExitRefused, "a server with that address and port is already in the list.");
  } else {
    ctx.out += "Server added successfully: " + name + " [" + ip + ":" + to_str(port) + "]\n";
  }
}

void cmd_server_urladd(Ctx& ctx, const Args& args) {
  std::string url = text_after_words(args.text, 2);
  if (!valid_url(url)) {
    fail(ctx, kExitWrongCall,
         "the server list address must be an http:// or https:// URL without blanks,"
         " at most 400 bytes.");
    return;
  }
  // The two servers come from the URL's hash, so one URL always gives the same servers; adding it
  // again adds none.
  std::string h = name_hash(url);
  int added = 0;
  for (int i = 0; i < 2; ++i) {
    // octet falls between 20 and 219.
    unsigned octet = 20 + (unsigned)(h[i] * 7 + h[i + 5]) % 200;
    std::string ip = std::string(i == 0 ? "198.51.100." : "203.0.113.") + to_str(octet);
    std::string name = "Listed server " + to_str(i + 1) + " " + h.substr(0, 6);
    // Ports 4661 and 4242; users are 1000 + 10 × octet and files 1000 × octet.
    if (insert_server(ctx, ip, i == 0 ? 4661 : 4242, name, 1000 + octet * 10, octet * 1000) == 0) {
      ++added;
    }
  }
  ctx.out += "Server list downloaded successfully: " + to_str(added) + " servers added\n";
}

// A server by IP:PORT, IP PORT, or its name (the rest of the words).
void cmd_server_remove(Ctx& ctx, const Args& args) {
  // By default the key is all the text after the first two words, so a name may hold blanks.
  // Exactly four words that form an address become one ADDRESS:PORT key.
  std::string key = text_after_words(args.text, 2);
  const std::vector<std::string>& w = args.words;
  if (w.size() == 4 && valid_server_address(w[2] + ":" + w[3])) key = w[2] + ":" + w[3];
  int64_t id = 0;
  if (key.empty()) {
    fail(ctx, kExitWrongCall, "name the server to remove by ADDRESS:PORT or by its name.");
    return;
  }
  if (!find_server(ctx, key, &id)) {
    fail(ctx, kExitRefused, "no server in the list has that address or name.");
    return;
  }
  std::string name = server_name(ctx, id);
  Query addr(ctx.db, "SELECT ip || ':' || port FROM servers WHERE id = ?");
  addr.num(1, id);
  // Removing the connected server clears "ed2k_server", so is_connected then depends on "kad"
  // alone.
  if (addr.row() && addr.col_text(0) == kv_get(ctx, "ed2k_server")) kv_set(ctx, "ed2k_server", "");
  Query q(ctx.db, "DELETE FROM servers WHERE id = ?");
  q.num(1, id).run();
  ctx.out += "Server removed successfully: " + name + "\n";
}

// A server by IP:PORT, IP PORT or its one-word name, then the field and its value.
void cmd_server_modify(Ctx& ctx, const Args& args) {
  // A copy, so the words can be rewritten.
  std::vector<std::string> w = args.words;
  size_t skip = 4;  // the words before the value
  // "IP PORT" is merged into one word so w[2] is always the server and w[3] the field; the value
  // then starts after five of the original words.
  if (w.size() > 3 && valid_server_address(w[2] + ":" + w[3])) {
    w[2] += ":" + w[3];
    w.erase(w.begin() + 3);
    skip = 5;
  }
  int64_t id = 0;
  // The words are checked before the server is looked for, as amulecmd-ec does.
  if (w.size() < 5 || !valid_change(w[3], text_after_words(args.text, skip))) {
    fail(ctx, kExitWrongCall, kModifyUsage);
    return;
  }
  if (!find_server(ctx, w[2], &id)) {
    fail(ctx, kExitRefused, "no server in the list has that address or name.");
    return;
  }
  // The change has already passed valid_change, and the result of modify_server is not checked.
  modify_server(ctx, id, w[3], text_after_words(args.text, skip));
  ctx.out += "Server modified successfully: " + server_name(ctx, id) + "\n";
}

// The commands this source serves.
const Serving kServerCommands[] = {
    {CONTRACT_CMD_SHOW_SERVERS, cmd_show_servers},
    {CONTRACT_CMD_SERVER_ADD, cmd_server_add},
    {CONTRACT_CMD_SERVER_URLADD, cmd_server_urladd},
    {CONTRACT_CMD_SERVER_REMOVE, cmd_server_remove},
    {CONTRACT_CMD_SERVER_MODIFY, cmd_server_modify},
};
SIM_COMMAND_FAMILY(kServerFamily, kServerCommands);

}  // namespace sim

// The simulated daemon's state in SQLite: statements, settings, schema and seed data.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "appliance_paths.h"
#include "platform/daemon_sim/sim.h"

namespace sim {

// A statement that fails to prepare leaves st_ null; text, num, row and run then do nothing or
// report failure instead of reaching SQLite.
Query::Query(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
}

// Finalizing a null statement is a no-op in SQLite, so a failed prepare needs no special case
// here.
Query::~Query() { sqlite3_finalize(st_); }

// Binds a 1-based parameter. SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not
// outlive the call. Returning *this lets binds chain, as in kv_set.
Query& Query::text(int index, const std::string& value) {
  if (st_) sqlite3_bind_text(st_, index, value.data(), (int)value.size(), SQLITE_TRANSIENT);
  return *this;
}

Query& Query::num(int index, int64_t value) {
  if (st_) sqlite3_bind_int64(st_, index, value);
  return *this;
}

// Steps once. It is true only while a result row is ready; a finished, busy or failed step and an
// unprepared statement all read as false. Callers use it for a single lookup and as a while-loop
// cursor.
bool Query::row() { return st_ && sqlite3_step(st_) == SQLITE_ROW; }

// Steps to completion and discards any rows, for statements run for their effect. Gives 0 on
// SQLITE_DONE, and -1 on an unprepared statement or any error.
int Query::run() {
  if (!st_) return -1;
  int rc = sqlite3_step(st_);
  while (rc == SQLITE_ROW) rc = sqlite3_step(st_);
  return rc == SQLITE_DONE ? 0 : -1;
}

// Copies by the column's byte length rather than up to a NUL, so embedded NUL bytes are kept. A
// NULL column gives an empty string. It must follow a true row().
std::string Query::col_text(int index) {
  const unsigned char* p = sqlite3_column_text(st_, index);
  return p ? std::string((const char*)p, sqlite3_column_bytes(st_, index)) : std::string();
}

int64_t Query::col_num(int index) { return sqlite3_column_int64(st_, index); }

// An absent key and a stored empty value both come back as an empty string.
std::string kv_get(Ctx& ctx, const char* key) {
  Query q(ctx.db, "SELECT value FROM kv WHERE key = ?");
  q.text(1, key);
  return q.row() ? q.col_text(0) : std::string();
}

// A missing value, or one parse_int rejects, reads as 0 rather than an error. For example, a
// stored "abc" yields 0.
int64_t kv_int(Ctx& ctx, const char* key) {
  int64_t v = 0;
  return parse_int(kv_get(ctx, key), INT64_MIN, INT64_MAX, &v) ? v : 0;
}

// INSERT OR REPLACE on the primary key makes this an upsert: setting the same key again replaces
// its row instead of adding one.
void kv_set(Ctx& ctx, const char* key, const std::string& value) {
  Query q(ctx.db, "INSERT OR REPLACE INTO kv(key, value) VALUES(?, ?)");
  q.text(1, key).text(2, value).run();
}

void kv_set_int(Ctx& ctx, const char* key, int64_t value) { kv_set(ctx, key, to_str(value)); }

namespace {

// Every table uses IF NOT EXISTS, so running this at each open leaves an existing database as it
// is. Servers allow one row per ip and port pair; downloads and shared are keyed by hash.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS servers(id INTEGER PRIMARY KEY, ip TEXT, port INTEGER,"
    " name TEXT, ping INTEGER, users INTEGER, max_users INTEGER, files INTEGER,"
    " priority TEXT, failed INTEGER, static INTEGER, UNIQUE(ip, port));"
    "CREATE TABLE IF NOT EXISTS downloads(hash TEXT PRIMARY KEY, name TEXT, size INTEGER,"
    " done INTEGER, sources INTEGER, paused INTEGER, priority TEXT, seq INTEGER);"
    "CREATE TABLE IF NOT EXISTS shared(hash TEXT PRIMARY KEY, name TEXT, size INTEGER,"
    " priority TEXT, xferred_all INTEGER, requests_all INTEGER, accepted_all INTEGER);"
    "CREATE TABLE IF NOT EXISTS results(serial INTEGER PRIMARY KEY, hash TEXT, name TEXT,"
    " size INTEGER, sources INTEGER);";

// One row of the initial server list. failed and static are absent because seed_servers inserts
// them as 0.
struct SeedServer {
  const char* ip;
  int port;
  const char* name;
  int ping, users, max_users, files;
  const char* priority;
};

const SeedServer kSeedServers[] = {
    {"192.0.2.10", 4661, "Harbour Light", 42, 10234, 50000, 2345678, "High"},
    {"198.51.100.7", 4242, "Lighthouse <b>Beta</b> & Co", 87, 5120, 20000, 987654, "Normal"},
    {"203.0.113.5", 4661, "Quiet Valley Server", 150, 310, 5000, 45678, "Low"},
};

const char* const kSeedShared[] = {"Open Source Handbook.pdf", "Family Recipes.txt"};

const char* const kSeedSettings[][2] = {
    {"service", "on"},        {"max_down", "300"},      {"max_up", "100"},
    {"maxconn", "500"},       {"tcp_port", "4662"},     {"udp_port", "4672"},
    {"dir", "/share/Download"}, {"nickname", "Trevano user"}, {"ed2k_server", ""},
    {"kad", "0"},             {"downloaded_total", "0"},
};

// A plain INSERT, which depends on seed's seeded flag to run once per database; a repeat would hit
// UNIQUE(ip, port).
void seed_servers(Ctx& ctx) {
  for (const SeedServer& s : kSeedServers) {
    Query q(ctx.db,
            "INSERT INTO servers(ip, port, name, ping, users, max_users, files, priority,"
            " failed, static) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, 0)");
    q.text(1, s.ip).num(2, s.port).text(3, s.name).num(4, s.ping).num(5, s.users);
    q.num(6, s.max_users).num(7, s.files).text(8, s.priority).run();
  }
}

// Each seeded name takes its size from the catalogue entry with the same name, so a name missing
// from the catalogue is not shared. xferred_all becomes twice the size; for example, 48000 bytes
// gives 96000.
void seed_shared(Ctx& ctx) {
  for (const char* name : kSeedShared) {
    for (const CatalogueEntry& e : catalogue()) {
      if (std::string(e.name) != name) continue;
      Query q(ctx.db, "INSERT INTO shared VALUES(?, ?, ?, 'Normal', ?, 3, 2)");
      q.text(1, name_hash(name)).text(2, name).num(3, e.size).num(4, e.size * 2).run();
    }
  }
}

// Creates each ancestor folder of path, one slash at a time, starting after a leading slash. The
// part after the last slash is not created, so a trailing slash is needed to make the final
// folder. For example, /a/b/c makes /a and /a/b. EEXIST is accepted; any other mkdir error gives
// -1.
int make_parent_dirs(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    if (mkdir(path.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

// The seeded flag is written last, inside the transaction that state_open began. A run that rolls
// back therefore leaves nothing seeded, and the next run seeds again.
void seed(Ctx& ctx) {
  if (kv_get(ctx, "seeded") == "1") return;
  for (const auto& kv : kSeedSettings) kv_set(ctx, kv[0], kv[1]);
  kv_set_int(ctx, "started_at", ctx.now_ms);
  kv_set_int(ctx, "last_tick", ctx.now_ms);
  seed_servers(ctx);
  seed_shared(ctx);
  // The incoming folder, like any folder the daemon is given, exists on disk.
  make_parent_dirs(std::string(APPLIANCE_ROOT) + kv_get(ctx, "dir") + "/");
  kv_set(ctx, "seeded", "1");
}

}  // namespace

// Opens the database, creating it if needed, and takes the write lock for the whole run. Returns
// 0, kStateBusy when another run holds the lock past the busy timeout, or -1. After a return of 0,
// state_close must commit or roll back.
int state_open(Ctx& ctx) {
  // Only the folders above the database file are made, because make_parent_dirs leaves the last
  // path part alone.
  if (make_parent_dirs(paths::kSimulatorState) != 0) return -1;
  if (sqlite3_open_v2(paths::kSimulatorState, &ctx.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    return -1;
  }
  sqlite3_busy_timeout(ctx.db, kStateWaitSeconds * 1000);
  // Every run is one transaction; a stand-in needs no disk sync for it (the
  // journal still keeps a run whole if the process dies), and the sync cost
  // about 25 ms a run, more than everything else the run does.
  sqlite3_exec(ctx.db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  // IMMEDIATE takes the write lock at once, so concurrent runs queue here rather than failing at
  // their first write. The schema and seed data then run inside this transaction.
  int rc = sqlite3_exec(ctx.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_BUSY) return kStateBusy;
  if (rc != SQLITE_OK) return -1;
  if (sqlite3_exec(ctx.db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return -1;
  seed(ctx);
  return 0;
}

// With a null ctx.db it returns 0 and does nothing. Otherwise the handle is closed whatever COMMIT
// or ROLLBACK returns, and it is nulled so that a later call does nothing.
int state_close(Ctx& ctx, bool commit) {
  int rc = 0;
  if (ctx.db) {
    const char* sql = commit ? "COMMIT" : "ROLLBACK";
    rc = sqlite3_exec(ctx.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : -1;
    sqlite3_close(ctx.db);
    ctx.db = nullptr;
  }
  return rc;
}

bool service_on(Ctx& ctx) { return kv_get(ctx, "service") == "on"; }

// Asking for the current state returns at once and leaves the clocks alone. A real switch calls
// advance_downloads before the flag changes, then clears both network connections. Switching on
// also restarts started_at and last_tick. It always returns 0.
int service_set(Ctx& ctx, bool on) {
  if (on == service_on(ctx)) return 0;
  advance_downloads(ctx);
  kv_set(ctx, "service", on ? "on" : "off");
  kv_set(ctx, "ed2k_server", "");
  kv_set(ctx, "kad", "0");
  if (on) {
    kv_set_int(ctx, "started_at", ctx.now_ms);
    kv_set_int(ctx, "last_tick", ctx.now_ms);
  }
  return 0;
}

}  // namespace sim

#include "appliance/vezozu/session_store.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace uam_store {
namespace {

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " service TEXT NOT NULL,"
    " user TEXT NOT NULL,"
    " addr INTEGER NOT NULL,"   // IPv4 address in host byte order
    " token TEXT NOT NULL UNIQUE,"
    " lease_seconds INTEGER NOT NULL,"
    " expires INTEGER NOT NULL,"   // seconds since the epoch
    " created INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS login_failures ("
    " user TEXT NOT NULL,"
    " addr INTEGER NOT NULL,"      // IPv4 address in host byte order
    " at INTEGER NOT NULL);"       // seconds since the epoch
    "CREATE INDEX IF NOT EXISTS login_failures_at ON login_failures (at);"
    "CREATE INDEX IF NOT EXISTS login_failures_user ON login_failures (user, addr);"
    "CREATE TABLE IF NOT EXISTS login_places ("
    " user TEXT NOT NULL,"
    " addr INTEGER NOT NULL,"      // IPv4 address in host byte order
    " at INTEGER NOT NULL,"        // the last successful login from there
    " PRIMARY KEY (user, addr))";
// A store from before sessions had an absolute lifetime: its sessions count as ended.
const char kAddCreated[] = "ALTER TABLE sessions ADD COLUMN created INTEGER NOT NULL DEFAULT 0";

const int kBusyTimeoutMs = 5000;

sqlite3* open_store(const char* db_path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path, &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// Prepares `sql`; the caller finalizes. Null on failure.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  return stmt;
}

void copy_text(char* dest, size_t size, const unsigned char* text) {
  const char* src = text ? reinterpret_cast<const char*>(text) : "";
  size_t n = strnlen(src, size - 1);
  memcpy(dest, src, n);
  dest[n] = '\0';
}

void fill_record(uam_session* record, sqlite3_stmt* row) {
  copy_text(record->service, sizeof record->service, sqlite3_column_text(row, 1));
  copy_text(record->user, sizeof record->user, sqlite3_column_text(row, 2));
  copy_text(record->token, sizeof record->token, sqlite3_column_text(row, 4));
  record->session_id = static_cast<int32_t>(sqlite3_column_int64(row, 0));
  record->addr = htonl(static_cast<uint32_t>(sqlite3_column_int64(row, 3)));
  record->lease_seconds = sqlite3_column_int(row, 5);
}

// mkdir -p of the folder that holds `path`.
void make_parent_dirs(const char* path) {
  std::string dir(path);
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  dir.resize(slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
  }
}

// Tokens are bearer credentials: the store (and so its journal, which takes its mode) is
// readable and writable by its owner only, also when an older store was made otherwise.
int make_store_private(const char* db_path) {
  int fd = open(db_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  int rc = fchmod(fd, 0600);
  close(fd);
  return rc;
}

// Opens the store for writing, creating it (and its folder) readable by its owner only,
// with every table in place. Null on failure.
sqlite3* open_writable(const char* db_path) {
  make_parent_dirs(db_path);
  if (make_store_private(db_path) != 0) return nullptr;
  sqlite3* db = open_store(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (db == nullptr) return nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_stmt* probe = prepare(db, "SELECT created FROM sessions LIMIT 0");
  if (probe == nullptr) sqlite3_exec(db, kAddCreated, nullptr, nullptr, nullptr);
  sqlite3_finalize(probe);
  return db;
}

// Runs `sql` with up to three bound integers and one text (null: not bound, ?4).
int run_statement(sqlite3* db, const char* sql, int64_t a, int64_t b, int64_t c,
                  const char* text) {
  sqlite3_stmt* stmt = prepare(db, sql);
  if (stmt == nullptr) return -1;
  sqlite3_bind_int64(stmt, 1, a);
  sqlite3_bind_int64(stmt, 2, b);
  sqlite3_bind_int64(stmt, 3, c);
  if (text != nullptr) sqlite3_bind_text(stmt, 4, text, -1, SQLITE_STATIC);
  int rc = sqlite3_step(stmt) == SQLITE_DONE ? sqlite3_changes(db) : -1;
  sqlite3_finalize(stmt);
  return rc;
}

// Removes the sessions that have ended, and the oldest of `user`'s beyond the most allowed.
int prune_sessions(sqlite3* db, const char* user, int64_t now) {
  if (run_statement(db, "DELETE FROM sessions WHERE expires <= ?1 OR created + ?2 <= ?1",
                    now, kSessionLifetimeSeconds, 0, nullptr) < 0) {
    return -1;
  }
  return run_statement(db,
      "DELETE FROM sessions WHERE user = ?4 AND id NOT IN"
      " (SELECT id FROM sessions WHERE user = ?4 ORDER BY id DESC LIMIT ?1)",
      kMaxSessionsPerUser, 0, 0, user) < 0 ? -1 : 0;
}

// The time at which the failure that makes `limit` for the rows matching `where` (?2 the
// address, ?4 the user name) leaves the window, or 0 when fewer lie inside it; -1 on error.
int64_t blocked_until(sqlite3* db, const char* where, int limit, in_addr_t addr,
                      const char* user, int64_t now) {
  std::string sql = std::string("SELECT at FROM login_failures WHERE at > ?1 AND ") + where +
                    " ORDER BY at DESC LIMIT 1 OFFSET ?3";
  sqlite3_stmt* stmt = prepare(db, sql.c_str());
  if (stmt == nullptr) return -1;
  sqlite3_bind_int64(stmt, 1, now - kLoginFailureWindowSeconds);
  sqlite3_bind_int64(stmt, 2, ntohl(addr));
  sqlite3_bind_int(stmt, 3, limit - 1);
  sqlite3_bind_text(stmt, 4, user, -1, SQLITE_STATIC);
  int step = sqlite3_step(stmt);
  int64_t until = step == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) + kLoginFailureWindowSeconds
                  : step == SQLITE_DONE ? 0 : -1;
  sqlite3_finalize(stmt);
  return until;
}

// 1 when `user` logged in from `addr` within kKnownPlaceSeconds, 0 when not, -1 on error.
int known_place(sqlite3* db, const char* user, in_addr_t addr, int64_t now) {
  sqlite3_stmt* stmt = prepare(db, "SELECT 1 FROM login_places WHERE user = ?4 AND addr = ?2 AND at > ?1");
  if (stmt == nullptr) return -1;
  sqlite3_bind_int64(stmt, 1, now - kKnownPlaceSeconds);
  sqlite3_bind_int64(stmt, 2, ntohl(addr));
  sqlite3_bind_text(stmt, 4, user, -1, SQLITE_STATIC);
  int step = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return step == SQLITE_ROW ? 1 : step == SQLITE_DONE ? 0 : -1;
}

// Seconds before a login of `user` from `addr` may be checked; 0: now; -1 on error. From a
// known place only the user's own failures from there count.
int64_t wait_in(sqlite3* db, const char* user, in_addr_t addr, int64_t now) {
  int64_t until = blocked_until(db, "user = ?4 AND addr = ?2", kMaxLoginFailures, addr, user, now);
  int known = known_place(db, user, addr, now);
  if (until < 0 || known < 0) return -1;
  if (known == 0) {
    int64_t by_addr = blocked_until(db, "addr = ?2", kMaxAddressLoginFailures, addr, user, now);
    int64_t by_user = blocked_until(db, "user = ?4", kMaxUserLoginFailures, addr, user, now);
    if (by_addr < 0 || by_user < 0) return -1;
    if (by_addr > until) until = by_addr;
    if (by_user > until) until = by_user;
  }
  return until > now ? until - now : 0;
}

bool new_session_is_valid(const NewSession& s) {
  if (s.service == nullptr || s.service[0] == '\0') return false;
  if (strlen(s.service) >= sizeof(uam_session{}.service)) return false;
  if (s.user == nullptr || s.user[0] == '\0') return false;
  if (strlen(s.user) >= sizeof(uam_session{}.user)) return false;
  if (s.addr == INADDR_NONE || !token_is_valid(s.token)) return false;
  return s.lease_seconds >= 1 && s.lease_seconds <= kMaxLeaseSeconds;
}

int insert_session(sqlite3* db, const NewSession& s, int64_t now) {
  sqlite3_stmt* stmt = prepare(db,
      "INSERT INTO sessions (service, user, addr, token, lease_seconds, expires, created)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (stmt == nullptr) return -1;
  sqlite3_bind_text(stmt, 1, s.service, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, s.user, -1, SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, ntohl(s.addr));
  sqlite3_bind_text(stmt, 4, s.token, -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 5, s.lease_seconds);
  sqlite3_bind_int64(stmt, 6, now + (s.lease_seconds < kSessionLifetimeSeconds
                                           ? s.lease_seconds : kSessionLifetimeSeconds));
  sqlite3_bind_int64(stmt, 7, now);
  int rc = sqlite3_step(stmt) == SQLITE_DONE ? 0 : -1;
  sqlite3_finalize(stmt);
  if (rc != 0) return -1;
  sqlite3_int64 id = sqlite3_last_insert_rowid(db);
  return id > 0 && id <= INT32_MAX ? static_cast<int>(id) : -1;
}

// The session a lease update names, the expiry it asks for (now + lease; the statements cap
// it at the lifetime) and the time of the request.
struct LeaseKey {
  int session_id;
  const char* user;
  const char* token;
  int64_t expires;
  int64_t now;
};

const char kReadLease[] =
    "SELECT expires, MIN(?1, created + ?6) FROM sessions"
    " WHERE id = ?2 AND user = ?3 AND token = ?4 AND expires > ?5 AND created + ?6 > ?5";
const char kMoveLease[] =
    "UPDATE sessions SET expires = MIN(?1, created + ?6)"
    " WHERE id = ?2 AND user = ?3 AND token = ?4 AND expires > ?5 AND created + ?6 > ?5";

// Prepares `sql` with the lease key bound; the caller finalizes. Null on failure.
sqlite3_stmt* prepare_lease(sqlite3* db, const char* sql, const LeaseKey& key) {
  sqlite3_stmt* stmt = prepare(db, sql);
  if (stmt == nullptr) return nullptr;
  sqlite3_bind_int64(stmt, 1, key.expires);
  sqlite3_bind_int(stmt, 2, key.session_id);
  sqlite3_bind_text(stmt, 3, key.user, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 4, key.token, -1, SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 5, key.now);
  sqlite3_bind_int64(stmt, 6, kSessionLifetimeSeconds);
  return stmt;
}

enum class Lease { kError, kNoSession, kFresh, kStale };

// Reads the live session without writing. Fresh: its expiry lies within `step` seconds
// before the one asked for, so there is nothing worth writing. An expiry after the one
// asked for (a shorter lease, a clock set back) is stale: it is moved back as before.
Lease read_lease(sqlite3* db, const LeaseKey& key, int step) {
  sqlite3_stmt* stmt = prepare_lease(db, kReadLease, key);
  int row = stmt != nullptr ? sqlite3_step(stmt) : SQLITE_ERROR;
  Lease state = Lease::kError;
  if (row == SQLITE_ROW) {
    int64_t stored = sqlite3_column_int64(stmt, 0), wanted = sqlite3_column_int64(stmt, 1);
    state = stored <= wanted && stored > wanted - step ? Lease::kFresh : Lease::kStale;
  } else if (row == SQLITE_DONE) {
    state = Lease::kNoSession;
  }
  sqlite3_finalize(stmt);
  return state;
}

// Moves the live session's expiry: 1, 0 when no live session matches, -1 on error.
int move_lease(sqlite3* db, const LeaseKey& key) {
  sqlite3_stmt* stmt = prepare_lease(db, kMoveLease, key);
  int rc = stmt != nullptr && sqlite3_step(stmt) == SQLITE_DONE
               ? (sqlite3_changes(db) > 0 ? 1 : 0) : -1;
  sqlite3_finalize(stmt);
  return rc;
}

}  // namespace

int lease_refresh_step(int lease_seconds) {
  int step = lease_seconds / 10;
  return step < 1 ? 1 : step > kMaxLeaseRefreshStepSeconds ? kMaxLeaseRefreshStepSeconds : step;
}

bool token_is_valid(const char* token) {
  if (token == nullptr) return false;
  size_t n = strnlen(token, kUamTokenMax + 1);
  if (n == 0 || n > kUamTokenMax) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = token[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

int find(const char* db_path, uam_session* record, const char* service, in_addr_t addr,
         const char* token, int64_t now) {
  return OpenStore(db_path).find(record, service, addr, token, now);
}

int extend(const char* db_path, int session_id, const char* user, const char* token,
           int lease_seconds, int64_t now) {
  return OpenStore(db_path).extend(session_id, user, token, lease_seconds, now);
}

OpenStore::OpenStore(const char* db_path) : path_(db_path) {}

OpenStore::~OpenStore() { close(); }

void OpenStore::close() {
  sqlite3_close(db_);
  db_ = nullptr;
}

// The connection to the file now at the path: kept while it is the same file, else (re)opened.
// Opened for writing (SQLite opens a file it may not write read-only), as a lease update
// needs it.
OpenStore::State OpenStore::acquire() {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    close();
    return State::kMissing;
  }
  if (db_ != nullptr && st.st_dev == dev_ && st.st_ino == ino_) return State::kOpen;
  close();
  db_ = open_store(path_.c_str(), SQLITE_OPEN_READWRITE);
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return db_ != nullptr ? State::kOpen : State::kError;
}

int OpenStore::find(uam_session* record, const char* service, in_addr_t addr,
                    const char* token, int64_t now) {
  if (record == nullptr) return -1;
  memset(record, 0, sizeof *record);
  if (service == nullptr || addr == INADDR_NONE || !token_is_valid(token)) return 0;
  State state = acquire();
  if (state != State::kOpen) return state == State::kMissing ? 0 : -1;  // no store: no sessions
  sqlite3_stmt* stmt = prepare(db_,
      "SELECT id, service, user, addr, token, lease_seconds FROM sessions"
      " WHERE service = ?1 AND addr = ?2 AND token = ?3 AND expires > ?4 AND created + ?5 > ?4"
      " ORDER BY id LIMIT 1");
  int rc = -1;
  if (stmt != nullptr) {
    sqlite3_bind_text(stmt, 1, service, -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 2, ntohl(addr));
    sqlite3_bind_text(stmt, 3, token, -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, now);
    sqlite3_bind_int64(stmt, 5, kSessionLifetimeSeconds);
    int step = sqlite3_step(stmt);
    if (step == SQLITE_ROW) fill_record(record, stmt);
    rc = step == SQLITE_ROW ? 1 : step == SQLITE_DONE ? 0 : -1;
  }
  sqlite3_finalize(stmt);
  return rc;
}

int OpenStore::extend(int session_id, const char* user, const char* token, int lease_seconds,
                      int64_t now) {
  if (session_id <= 0 || user == nullptr || !token_is_valid(token)) return 0;
  if (lease_seconds < 1 || lease_seconds > kMaxLeaseSeconds) return 0;
  if (acquire() != State::kOpen) return -1;
  LeaseKey key = {session_id, user, token, now + lease_seconds, now};
  switch (read_lease(db_, key, lease_refresh_step(lease_seconds))) {
    case Lease::kError: return -1;
    case Lease::kNoSession: return 0;
    case Lease::kFresh: return 1;
    case Lease::kStale: return move_lease(db_, key);
  }
  return -1;
}

int create(const char* db_path, const NewSession& session, int64_t now) {
  if (!new_session_is_valid(session)) return -1;
  sqlite3* db = open_writable(db_path);
  if (db == nullptr) return -1;
  int rc = -1;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    rc = insert_session(db, session, now);
    if (rc > 0 && prune_sessions(db, session.user, now) != 0) rc = -1;
    if (sqlite3_exec(db, rc > 0 ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
      rc = -1;
    }
  }
  sqlite3_close(db);
  return rc;
}

int end_user(const char* db_path, const char* user) {
  if (user == nullptr || access(db_path, F_OK) != 0) return 0;
  sqlite3* db = open_store(db_path, SQLITE_OPEN_READWRITE);
  if (db == nullptr) return -1;
  int rc = run_statement(db, "DELETE FROM sessions WHERE user = ?4", 0, 0, 0, user);
  sqlite3_close(db);
  return rc;
}

int64_t login_wait(const char* db_path, const char* user, in_addr_t addr, int64_t now) {
  if (user == nullptr) return -1;
  if (access(db_path, F_OK) != 0) return 0;  // no store yet: no failures
  sqlite3* db = open_writable(db_path);
  if (db == nullptr) return -1;
  int64_t wait = wait_in(db, user, addr, now);
  sqlite3_close(db);
  return wait;
}

int64_t begin_login_attempt(const char* db_path, const char* user, in_addr_t addr, int64_t now) {
  if (user == nullptr) return -1;
  sqlite3* db = open_writable(db_path);
  if (db == nullptr) return -1;
  int64_t wait = -1;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    if (run_statement(db, "DELETE FROM login_failures WHERE at <= ?1",
                      now - kLoginFailureWindowSeconds, 0, 0, nullptr) >= 0) {
      wait = wait_in(db, user, addr, now);
    }
    if (wait == 0 && run_statement(db, "INSERT INTO login_failures (user, addr, at) VALUES (?4, ?2, ?1)",
                                   now, ntohl(addr), 0, user) < 0) {
      wait = -1;
    }
    if (sqlite3_exec(db, wait >= 0 ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
      wait = -1;
    }
  }
  sqlite3_close(db);
  return wait;
}

int login_succeeded(const char* db_path, const char* user, in_addr_t addr, int64_t now) {
  if (user == nullptr || addr == INADDR_NONE) return -1;
  sqlite3* db = open_writable(db_path);
  if (db == nullptr) return -1;
  int rc = -1;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    rc = run_statement(db, "DELETE FROM login_failures WHERE user = ?4 AND addr = ?2", 0,
                       ntohl(addr), 0, user) < 0 ||
         run_statement(db, "DELETE FROM login_places WHERE at <= ?1", now - kKnownPlaceSeconds,
                       0, 0, nullptr) < 0 ||
         run_statement(db, "INSERT OR REPLACE INTO login_places (user, addr, at) VALUES (?4, ?2, ?1)",
                       now, ntohl(addr), 0, user) < 0 ? -1 : 0;
    if (sqlite3_exec(db, rc == 0 ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
      rc = -1;
    }
  }
  sqlite3_close(db);
  return rc;
}

int list(const char* db_path, FILE* out, int64_t now) {
  if (access(db_path, F_OK) != 0) return 0;
  sqlite3* db = open_store(db_path, SQLITE_OPEN_READONLY);
  if (db == nullptr) return -1;
  sqlite3_stmt* stmt = prepare(db,
      "SELECT id, service, user, addr, token, expires - ? FROM sessions"
      " WHERE expires > ? ORDER BY id");
  int count = stmt ? 0 : -1;
  if (stmt != nullptr) {
    sqlite3_bind_int64(stmt, 1, now);
    sqlite3_bind_int64(stmt, 2, now);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      struct in_addr a = {htonl(static_cast<uint32_t>(sqlite3_column_int64(stmt, 3)))};
      fprintf(out, "%lld\t%s\t%s\t%s\t%s\t%lld\n", sqlite3_column_int64(stmt, 0),
              sqlite3_column_text(stmt, 1), sqlite3_column_text(stmt, 2), inet_ntoa(a),
              sqlite3_column_text(stmt, 4), sqlite3_column_int64(stmt, 5));
      ++count;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return count;
}

int end(const char* db_path, const char* token) {
  if (!token_is_valid(token) || access(db_path, F_OK) != 0) return 0;
  sqlite3* db = open_store(db_path, SQLITE_OPEN_READWRITE);
  if (db == nullptr) return -1;
  sqlite3_stmt* stmt = prepare(db, "DELETE FROM sessions WHERE token = ?");
  int rc = -1;
  if (stmt != nullptr) {
    sqlite3_bind_text(stmt, 1, token, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) == SQLITE_DONE) rc = sqlite3_changes(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rc;
}

}  // namespace uam_store

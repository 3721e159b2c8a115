// The session store behind the user-access library: an SQLite database at a given path.
// The library's public calls use the appliance's store; the session tool and tests name one.
#pragma once

#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>

#include "appliance/vezozu/vezozu.h"

struct sqlite3;

namespace uam_store {

struct NewSession {
  const char* service;
  const char* user;   // 1 to 127 bytes
  in_addr_t addr;     // network byte order; not INADDR_NONE
  const char* token;  // 1 to 64 characters from [A-Za-z0-9]
  int lease_seconds;  // 1 to kMaxLeaseSeconds
};

inline constexpr int kMaxLeaseSeconds = 30 * 24 * 3600;
// A session ends this long after it was made, however often its lease was extended.
inline constexpr int kSessionLifetimeSeconds = 12 * 3600;
// A lease update writes the store only when it moves the expiry by at least
// lease_refresh_step(lease): a tenth of the lease, 1 to this many seconds. A session in use
// so never has less than its lease minus the step left (9 of 10 minutes for a 10-minute
// lease), and a page's burst of requests costs one write instead of one per request.
inline constexpr int kMaxLeaseRefreshStepSeconds = 60;
int lease_refresh_step(int lease_seconds);
// A new session of a user ends that user's oldest beyond this many.
inline constexpr int kMaxSessionsPerUser = 20;
// Login throttling. Failed logins are counted within a window; a limit reached stops further
// logins of its kind until the oldest of its failures leaves the window:
//   - one user name from one address (a person's typos, or guessing from one place);
//   - one address, whatever the names (one place trying many names);
//   - one user name, whatever the addresses (guessing spread over many places): far higher.
// The last two are not held against an address the user signed in from lately (a known
// place): someone else's failures, elsewhere or under other names, never keep the user out
// where the user signs in.
inline constexpr int kMaxLoginFailures = 5;
inline constexpr int kMaxAddressLoginFailures = 20;
inline constexpr int kMaxUserLoginFailures = 50;
inline constexpr int kLoginFailureWindowSeconds = 15 * 60;
// A successful login makes its (user name, address) a known place for this long.
inline constexpr int kKnownPlaceSeconds = 30 * 24 * 3600;

// True when `token` may name a session: 1 to 64 characters from [A-Za-z0-9].
bool token_is_valid(const char* token);

// Lookup and lease update as the library describes them, at the time `now`. A lease update
// whose session already expires within the refresh step of now + lease writes nothing and
// returns 1 all the same.
int find(const char* db_path, uam_session* record, const char* service, in_addr_t addr,
         const char* token, int64_t now);
int extend(const char* db_path, int session_id, const char* user, const char* token,
           int lease_seconds, int64_t now);

// The same calls on a store kept open between them: a request that looks its session up and
// then extends the lease opens the store and reads its schema once. Before each call the
// file at the path is checked; when it is gone the call answers as on a missing store, and
// when another file took its place that file is opened, so the answers are those of the
// path calls above.
class OpenStore {
 public:
  explicit OpenStore(const char* db_path);
  ~OpenStore();
  OpenStore(const OpenStore&) = delete;
  OpenStore& operator=(const OpenStore&) = delete;

  int find(uam_session* record, const char* service, in_addr_t addr, const char* token,
           int64_t now);
  int extend(int session_id, const char* user, const char* token, int lease_seconds,
             int64_t now);

 private:
  enum class State { kOpen, kMissing, kError };
  State acquire();
  void close();

  std::string path_;
  sqlite3* db_ = nullptr;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Creates the store (and its folder) when missing and adds a session. Sessions that have
// ended are removed, and so are the user's oldest beyond kMaxSessionsPerUser.
// Returns the new session's key (> 0), or -1 on invalid values or a store error.
int create(const char* db_path, const NewSession& session, int64_t now);

// Writes one line per live session: key, service, user, address, token, seconds left.
// Returns the number of lines, or -1 on a store error.
int list(const char* db_path, FILE* out, int64_t now);

// Removes the sessions with `token`. Returns how many were removed, or -1.
int end(const char* db_path, const char* token);

// Removes every session of `user` (its password changed). Returns how many, or -1.
int end_user(const char* db_path, const char* user);

// Seconds before a login of `user` from `addr` (network byte order) may be checked: 0 when
// it may be now; -1 on a store error.
int64_t login_wait(const char* db_path, const char* user, in_addr_t addr, int64_t now);
// The same, and when it may be checked now, the attempt is counted as a failure at once, in
// the same transaction (a success clears it): logins sent side by side cannot all pass
// the check before any of them is counted. Failures older than the window are forgotten.
int64_t begin_login_attempt(const char* db_path, const char* user, in_addr_t addr, int64_t now);
// `user` logged in from `addr`: forgets the failures of that user from that address and makes
// the address a known place of the user. Failures from elsewhere stay counted.
int login_succeeded(const char* db_path, const char* user, in_addr_t addr, int64_t now);

}  // namespace uam_store

// User-access library: login sessions kept in the appliance's session store.
//
// A session belongs to a service ("Web"), a user, one IPv4 client address and a random
// token. It matches a lookup while its lease has not run out; a lease update starts the
// lease anew from the moment of the update.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// The record that a lookup fills. 252 bytes; the offsets are part of the interface.
struct uam_session {
  char service[16];        // 0: service name
  char user[128];          // 16: user name, terminated
  char token[68];          // 144: session token, terminated; identifies the session on update
  int32_t session_id;      // 212: the store's key of the session; 0 when nothing matched
  uint32_t addr;           // 216: client address, network byte order
  int32_t reserved[3];     // 220
  int32_t lease_seconds;   // 232: length of one lease; 0 when nothing matched
  uint8_t unused[13];      // 236
  uint8_t preamble;        // 249: this store never asks for a preamble line; always 0
  uint8_t pad[2];          // 250
};

static_assert(sizeof(uam_session) == 252, "session record size");
static_assert(offsetof(uam_session, user) == 16, "user name offset");
static_assert(offsetof(uam_session, token) == 144, "token offset");
static_assert(offsetof(uam_session, session_id) == 212, "first lease value offset");
static_assert(offsetof(uam_session, lease_seconds) == 232, "second lease value offset");
static_assert(offsetof(uam_session, preamble) == 249, "preamble flag offset");

// Longest token the store keeps.
inline constexpr size_t kUamTokenMax = 64;

// Clears `record`, then fills it from the first session (lowest key) of `service` for
// `addr` (network byte order) and `token` whose lease has not run out. `flags` must be 0.
// Returns 1 when a session matched, 0 when none did, -1 when the store cannot be read.
// INADDR_NONE and the empty token match nothing.
int uam_find_first_match(uam_session* record, const char* service, int flags, in_addr_t addr,
                         const char* token);

// Extends the lease of the session `session_id` (which must still belong to `user` and
// `token` and not have run out) to `lease_seconds` from now.
// Returns 1 when extended, 0 when no such live session, -1 on a store error.
int uam_notify_update_lease(uam_session* record, const char* user, int session_id,
                            const char* token, int lease_seconds);

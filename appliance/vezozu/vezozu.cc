#include "appliance/vezozu/vezozu.h"

#include <string.h>
#include <time.h>

#include "appliance_paths.h"
#include "appliance/vezozu/session_store.h"

namespace {

// The appliance's store, opened at the first call and kept for the process's later calls:
// the gateway looks its session up and then extends the lease on one connection.
uam_store::OpenStore& appliance_store() {
  static uam_store::OpenStore store(paths::kSessionStore);
  return store;
}

}  // namespace

int uam_find_first_match(uam_session* record, const char* service, int flags, in_addr_t addr,
                         const char* token) {
  if (record == nullptr) return -1;
  if (flags != 0) {
    memset(record, 0, sizeof *record);
    return -1;
  }
  return appliance_store().find(record, service, addr, token, time(nullptr));
}

int uam_notify_update_lease(uam_session* record, const char* user, int session_id,
                            const char* token, int lease_seconds) {
  if (record == nullptr) return -1;
  return appliance_store().extend(session_id, user, token, lease_seconds, time(nullptr));
}

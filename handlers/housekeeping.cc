// Transfer housekeeping and links: clear finished downloads, add ed2k links, delete a
// shared file.
#include "contract/client.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

int handle_clear_completed(int, char**) { return run_status_ok(CONTRACT_WORDS_CLEAR_COMPLETED); }

// All links go in one client command; a refusal reports the client's first line.
int handle_add_ed2k(int count, char** words) {
  return run_confirmation(join_words(CONTRACT_WORDS_ADD, count, words, 1), nullptr, true);
}

int handle_shared_delete(int count, char** words) {
  if (!has_word(count, 1)) return kStatusExecError;
  return run_status_ok(join_words(CONTRACT_WORDS_DELETE, 2, words, 1));
}

// The commands this source serves.
const Command kHousekeepingCommands[] = {
    {"amule_clear_completed", handle_clear_completed},
    {"amule_add_ed2k", handle_add_ed2k},
    {"amule_shared_delete", handle_shared_delete},
};
HANDLER_FAMILY(kHousekeepingFamily, kHousekeepingCommands);

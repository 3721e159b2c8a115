// The server list: listing, adding (by address or URL), removing, changing.
#include <cstring>

#include "contract/client.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

namespace {

// Column names for the server rows, paired in order with the tab-separated fields.
const char* const kServerFields[] = {CONTRACT_COLUMNS_SERVERS};
// Shown in place of the client's answer when the add command's first line lacks "successful".
const char kAddFailure[] =
    "Failed to add server; the IP/port may be filtered or already in the list.";

// Ping, users, most users and files read "0" when unknown: shown empty.
bool blank_zero_counts(const char** fields, const void*) {
  // Fields 3 through 6 are the four counts. A short row was padded with empty strings, which stay
  // as they are.
  for (int i = 3; i <= 6; ++i) {
    if (std::strcmp(fields[i], "0") == 0) fields[i] = "";
  }
  // Every row is kept; the hook only rewrites fields.
  return true;
}

}  // namespace

int handle_show_server(int, char**) {
  // The hook runs on each row before its record is added.
  const TabRowShape shape = {kServerFields, CONTRACT_COLUMNS_SERVERS_COUNT, blank_zero_counts, nullptr};
  return run_tab_rows(CONTRACT_WORDS_SHOW_SERVERS, shape);
}

int handle_server_add(int count, char** words) {
  // All words go to the client unchecked. Any refusal reads as kAddFailure, not as the client's
  // own line.
  return run_confirmation(join_words(CONTRACT_WORDS_SERVER_ADD, count, words, 1), kAddFailure, false);
}

int handle_server_urladd(int count, char** words) {
  return run_confirmation(join_words(CONTRACT_WORDS_SERVER_URLADD, count, words, 1), nullptr, false);
}

int handle_server_remove(int count, char** words) {
  // Only word 1 is sent, and any later words are dropped.
  if (!has_word(count, 1)) return kStatusExecError;
  return run_status_ok(join_words(CONTRACT_WORDS_SERVER_REMOVE, 2, words, 1));
}

int handle_server_modify(int count, char** words) {
  // Every word goes to the client with no count check.
  return run_status_ok(join_words(CONTRACT_WORDS_SERVER_MODIFY, count, words, 1));
}

// The commands this source serves.
const Command kServerCommands[] = {
    {"amule_show_server", handle_show_server},
    {"amule_server_add", handle_server_add},
    {"amule_server_remove", handle_server_remove},
    {"amule_server_modify", handle_server_modify},
    {"amule_server_urladd", handle_server_urladd},
};
HANDLER_FAMILY(kServerFamily, kServerCommands);

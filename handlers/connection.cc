// Connection and status: connect, disconnect, status, statistics.
#include "contract/client.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

namespace {

const char* const kNetworks[] = {"ed2k", "kad", nullptr};

}  // namespace

// One word after the name is passed on whatever it is; with more, it must be a network.
int handle_connect(int count, char** words) {
  if (count == 1) return run_labelled(CONTRACT_WORDS_CONNECT, false);
  if (count > 2 && !word_in(words[1], kNetworks)) return kStatusExecError;
  return run_labelled(join_words(CONTRACT_WORDS_CONNECT, 2, words, 1), false);
}

int handle_disconnect(int count, char** words) {
  if (count == 1) return run_labelled(CONTRACT_WORDS_DISCONNECT, false);
  if (!word_in(words[1], kNetworks)) return kStatusExecError;
  return run_labelled(join_words(CONTRACT_WORDS_DISCONNECT, 2, words, 1), false);
}

int handle_status(int, char**) { return run_labelled(CONTRACT_WORDS_STATUS, true); }

int handle_statistics(int, char**) { return run_labelled(CONTRACT_WORDS_STATISTICS, false); }

// The commands this source serves.
const Command kConnectionCommands[] = {
    {"amule_connect", handle_connect},
    {"amule_disconnect", handle_disconnect},
    {"amule_status", handle_status},
    {"amule_statistics", handle_statistics},
};
HANDLER_FAMILY(kConnectionFamily, kConnectionCommands);

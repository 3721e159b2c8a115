// Settings: read one group, set bandwidth limits, connection limit, port, directory,
// nickname.
#include "contract/settings.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/handlers.h"

namespace {

const char* const kSettingNames[] = {"bwlimits", "nickname", "maxconn", "port", "dir", nullptr};
const char* const kDirections[] = {"up", "down", nullptr};

}  // namespace

int handle_get(int count, char** words) {
  if (!has_word(count, 1) || !word_in(words[1], kSettingNames)) return kStatusExecError;
  return run_labelled(join_words("get", 2, words, 1), true);
}

// Values outside the ranges of the contract's table are refused before the client runs.
int handle_set_bwlimits(int count, char** words) {
  if (!has_word(count, 2) || !word_in(words[1], kDirections) ||
      !whole_in(words[2], CONTRACT_BANDWIDTH_MIN, CONTRACT_BANDWIDTH_MAX)) {
    return kStatusExecError;
  }
  return run_labelled(join_words("set bwlimit", 3, words, 1), false);
}

int handle_set_maxconn(int count, char** words) {
  if (!has_word(count, 1) || !whole_in(words[1], CONTRACT_CONNECTIONS_MIN, CONTRACT_CONNECTIONS_MAX)) {
    return kStatusExecError;
  }
  return run_confirmation(join_words("set maxconn", 2, words, 1),
                          "Failed to set Max connection.", false);
}

int handle_set_port(int count, char** words) {
  if (!has_word(count, 2) || !whole_in(words[1], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX) ||
      !whole_in(words[2], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX)) {
    return kStatusExecError;
  }
  return run_confirmation(join_words("set port", 3, words, 1), "Failed to set port number.",
                          false);
}

int handle_set_dir(int count, char** words) {
  return run_confirmation(join_words("set dir", count, words, 1), "Failed to set directory.",
                          false);
}

int handle_set_nickname(int count, char** words) {
  return run_confirmation(join_words("set nickname", count, words, 1),
                          "Failed to set user's nickname.", false);
}

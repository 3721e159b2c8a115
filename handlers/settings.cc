// Settings: read one group, set bandwidth limits, connection limit, port, directory,
// nickname.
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

int handle_set_bwlimits(int count, char** words) {
  if (!has_word(count, 2) || !word_in(words[1], kDirections)) return kStatusExecError;
  return run_labelled(join_words("set bwlimit", 3, words, 1), false);
}

int handle_set_maxconn(int count, char** words) {
  if (!has_word(count, 1)) return kStatusExecError;
  return run_confirmation(join_words("set maxconn", 2, words, 1),
                          "Failed to set Max connection.", false);
}

int handle_set_port(int count, char** words) {
  if (!has_word(count, 2)) return kStatusExecError;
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

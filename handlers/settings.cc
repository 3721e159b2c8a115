// Settings: read one group, set bandwidth limits, connection limit, port, directory,
// nickname.
#include <strings.h>

#include <cstring>

#include "contract/settings.h"
#include "contract/client.h"
#include "executor/dispatch.h"
#include "executor/result_document.h"
#include "handlers/daemon_client.h"
#include "handlers/download_area.h"
#include "handlers/command_table.h"

namespace {

const char* const kSettingNames[] = {"bwlimits", "nickname", "maxconn", "port", "dir", nullptr};
const char* const kDirections[] = {"up", "down", nullptr};

// The folder a "set dir" command names, as both clients read it: the words after an
// "incoming" or "temp" word (any case) when more follow, else all the words.
std::string requested_folder(int count, char** words) {
  bool kind = has_word(count, 2) &&
              (strcasecmp(words[1], "incoming") == 0 || strcasecmp(words[1], "temp") == 0);
  std::string folder = join_words("", count, words, kind ? 2 : 1);
  return folder.empty() ? folder : folder.substr(1);
}

// A folder outside the area is refused before the client runs. A double quote would let
// the client split the words differently from this check, so it is refused too.
bool folder_allowed(int count, char** words) {
  std::string folder = requested_folder(count, words);
  return folder.find('"') == std::string::npos && folder_in_area(folder, download_area());
}

int refuse_folder() {
  std::string text = "Error: the folder must be an absolute path inside the download area " +
                     download_area() + ".";
  result_begin_record();
  result_add_string("status", text.c_str());
  result_end_record();
  return kStatusExecError;
}

// "amule_get area": the download area, answered without the client.
int report_area() {
  result_begin_record();
  result_add_string("Download area", download_area().c_str());
  result_end_record();
  return kStatusOk;
}

}  // namespace

int handle_get(int count, char** words) {
  if (has_word(count, 1) && std::strcmp(words[1], "area") == 0) return report_area();
  if (!has_word(count, 1) || !word_in(words[1], kSettingNames)) return kStatusExecError;
  return run_labelled(join_words(CONTRACT_WORDS_GET, 2, words, 1), true);
}

// Values outside the ranges of the contract's table are refused before the client runs.
int handle_set_bwlimits(int count, char** words) {
  if (!has_word(count, 2) || !word_in(words[1], kDirections) ||
      !whole_in(words[2], CONTRACT_BANDWIDTH_MIN, CONTRACT_BANDWIDTH_MAX)) {
    return kStatusExecError;
  }
  return run_labelled(join_words(CONTRACT_WORDS_SET_BWLIMIT, 3, words, 1), false);
}

int handle_set_maxconn(int count, char** words) {
  if (!has_word(count, 1) || !whole_in(words[1], CONTRACT_CONNECTIONS_MIN, CONTRACT_CONNECTIONS_MAX)) {
    return kStatusExecError;
  }
  return run_confirmation(join_words(CONTRACT_WORDS_SET_MAXCONN, 2, words, 1),
                          "Failed to set Max connection.", false);
}

int handle_set_port(int count, char** words) {
  if (!has_word(count, 2) || !whole_in(words[1], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX) ||
      !whole_in(words[2], CONTRACT_PORT_MIN, CONTRACT_PORT_MAX)) {
    return kStatusExecError;
  }
  return run_confirmation(join_words(CONTRACT_WORDS_SET_PORT, 3, words, 1), "Failed to set port number.",
                          false);
}

int handle_set_dir(int count, char** words) {
  if (has_word(count, 1) && !folder_allowed(count, words)) return refuse_folder();
  return run_confirmation(join_words(CONTRACT_WORDS_SET_DIR, count, words, 1), "Failed to set directory.",
                          false);
}

int handle_set_nickname(int count, char** words) {
  return run_confirmation(join_words(CONTRACT_WORDS_SET_NICKNAME, count, words, 1),
                          "Failed to set user's nickname.", false);
}

// The commands this source serves.
const Command kSettingsCommands[] = {
    {"amule_get", handle_get},
    {"amule_set_bwlimits", handle_set_bwlimits},
    {"amule_set_maxconn", handle_set_maxconn},
    {"amule_set_port", handle_set_port},
    {"amule_set_dir", handle_set_dir},
    {"amule_set_nickname", handle_set_nickname},
};
HANDLER_FAMILY(kSettingsFamily, kSettingsCommands);

// Download control and priorities: download a search result, cancel, pause, resume, and
// the priorities of downloads and shared files.
#include "contract/client.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

namespace {

const char* const kDownloadPriorities[] = {"auto", "high", "low", "normal", nullptr};
const char* const kSharedPriorities[] = {"verylow", "low",     "normal", "high",
                                         "veryhigh", "auto", "release", nullptr};

// head and word 1; the client's labelled answer, line ends kept.
int run_file_action(const char* head, int count, char** words) {
  if (!has_word(count, 1)) return kStatusExecError;
  return run_labelled(join_words(head, 2, words, 1), false);
}

// head, the priority word and the file.
int run_priority(const char* head, const char* const* priorities, int count, char** words) {
  if (!has_word(count, 2) || !word_in(words[1], priorities)) return kStatusExecError;
  return run_labelled(join_words(head, 3, words, 1), false);
}

}  // namespace

int handle_download(int count, char** words) {
  if (!has_word(count, 1)) return kStatusExecError;
  return run_download_verdict(join_words(CONTRACT_WORDS_DOWNLOAD, 2, words, 1));
}

int handle_download_cancel(int count, char** words) {
  return run_file_action(CONTRACT_WORDS_CANCEL, count, words);
}

int handle_download_pause(int count, char** words) {
  return run_file_action(CONTRACT_WORDS_PAUSE, count, words);
}

int handle_download_resume(int count, char** words) {
  return run_file_action(CONTRACT_WORDS_RESUME, count, words);
}

int handle_dl_priority(int count, char** words) {
  return run_priority(CONTRACT_WORDS_PRIORITY_DL, kDownloadPriorities, count, words);
}

int handle_shared_priority(int count, char** words) {
  return run_priority(CONTRACT_WORDS_PRIORITY_SHARED, kSharedPriorities, count, words);
}

// The commands this source serves.
const Command kDownloadControlCommands[] = {
    {"amule_download", handle_download},
    {"amule_download_cancel", handle_download_cancel},
    {"amule_download_pause", handle_download_pause},
    {"amule_download_resume", handle_download_resume},
    {"amule_dl_priority", handle_dl_priority},
    {"amule_shared_priority", handle_shared_priority},
};
HANDLER_FAMILY(kDownloadControlFamily, kDownloadControlCommands);

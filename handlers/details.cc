// Transfer details and file names.
#include "contract/client.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

namespace {

// Column names for the filename answer; run_tab_rows pairs them in order with the tab-separated
// fields of each row.
const char* const kFilenameFields[] = {CONTRACT_COLUMNS_FILENAME};

// Exactly one word after the name; the client's labelled answer, line ends cut.
int run_details(const char* head, int count, char** words) {
  // A count of 2 is the command name plus one word, so a request with extra words is refused
  // rather than cut short.
  if (count != 2) return kStatusExecError;
  return run_labelled(join_words(head, 2, words, 1), true);
}

}  // namespace

int handle_info_ul(int count, char** words) { return run_details(CONTRACT_WORDS_INFO_UL, count, words); }

int handle_info_dl(int count, char** words) { return run_details(CONTRACT_WORDS_INFO_DL, count, words); }

int handle_info_shared(int count, char** words) {
  return run_details(CONTRACT_WORDS_INFO_SHARED, count, words);
}

int handle_filename_get(int count, char** words) {
  // As in run_details, the command name must be followed by exactly one word.
  if (count != 2) return kStatusExecError;
  const TabRowShape shape = {kFilenameFields, CONTRACT_COLUMNS_FILENAME_COUNT, nullptr, nullptr};
  // With no hook and no context, no row is filtered out and each non-empty row becomes one record.
  return run_tab_rows(join_words(CONTRACT_WORDS_FILENAME_GET, 2, words, 1), shape);
}

int handle_filename_set(int count, char** words) {
  // No word count is checked here, so every word goes to the client. With no failure text, a
  // refusal is reported with the client's own first line.
  return run_confirmation(join_words(CONTRACT_WORDS_FILENAME_SET, count, words, 1), nullptr, false);
}

// The commands this source serves.
const Command kDetailCommands[] = {
    {"amule_info_ul", handle_info_ul},
    {"amule_info_dl", handle_info_dl},
    {"amule_info_shared", handle_info_shared},
    {"amule_filename_get", handle_filename_get},
    {"amule_filename_set", handle_filename_set},
};
HANDLER_FAMILY(kDetailFamily, kDetailCommands);

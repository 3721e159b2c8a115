// Search: reset, the five filters, the search itself and its results.
//
// The filters and the search keywords reach the client through the search state files;
// each file is complete before the client is started.
#include "appliance_paths.h"
#include "contract/client.h"
#include "executor/dispatch.h"
#include "executor/result_document.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

namespace {

const char* const kSearchTypes[] = {"global", "local", "kad", nullptr};
const char* const kResultFields[] = {CONTRACT_COLUMNS_RESULTS};

// Writes words 1 onward to the filter's file, then sends head with word 1 (the bare head
// when the request has no value). A filter that needs a value is refused without one, but
// only after its file is emptied, so that an earlier value cannot outlive the request.
int run_filter(const char* path, const char* head, bool value_needed, int count,
               char** words) {
  bool has_value = has_word(count, 1);
  std::string command = join_words(head, has_value ? 2 : 1, words, 1);
  if (!client_command_fits(command)) return kStatusExecError;
  if (write_state_file(path, count, words, 1) != 0) {
    result_begin_record();
    result_end_record();
    return kStatusExecError;
  }
  if (value_needed && !has_value) return kStatusExecError;
  return run_status_ok(command);
}

}  // namespace

int handle_search_reset(int, char**) { return run_status_ok(CONTRACT_WORDS_SEARCH_RESET); }

int handle_search_avail(int count, char** words) {
  return run_filter(paths::kSearchAvail, CONTRACT_WORDS_SEARCH_AVAIL, true, count, words);
}

int handle_search_maxsize(int count, char** words) {
  return run_filter(paths::kSearchMaxsize, CONTRACT_WORDS_SEARCH_MAXSIZE, true, count, words);
}

int handle_search_minsize(int count, char** words) {
  return run_filter(paths::kSearchMinsize, CONTRACT_WORDS_SEARCH_MINSIZE, true, count, words);
}

int handle_search_ext(int count, char** words) {
  return run_filter(paths::kSearchExt, CONTRACT_WORDS_SEARCH_EXT, false, count, words);
}

int handle_search_filetype(int count, char** words) {
  return run_filter(paths::kSearchFiletype, CONTRACT_WORDS_SEARCH_FILETYPE, false, count, words);
}

// The keywords go to their state file; the client command carries a fixed placeholder.
int handle_search(int count, char** words) {
  if (count < 3 || !word_in(words[1], kSearchTypes)) return kStatusExecError;
  if (write_state_file(paths::kSearchKeywords, count, words, 2) != 0) {
    result_begin_record();
    result_end_record();
    return kStatusExecError;
  }
  return run_labelled(join_words(CONTRACT_WORDS_SEARCH, 2, words, 1) + " \"fake_string\" ", false);
}

int handle_search_result(int count, char** words) {
  if (count != 1 && count != 3) return kStatusExecError;
  const TabRowShape shape = {kResultFields, CONTRACT_COLUMNS_RESULTS_COUNT, nullptr, nullptr};
  return run_tab_rows(join_words(CONTRACT_WORDS_RESULTS, count, words, 1), shape);
}

// The commands this source serves.
const Command kSearchCommands[] = {
    {"amule_search_reset", handle_search_reset},
    {"amule_search_avail", handle_search_avail},
    {"amule_search_maxsize", handle_search_maxsize},
    {"amule_search_minsize", handle_search_minsize},
    {"amule_search_ext", handle_search_ext},
    {"amule_search_filetype", handle_search_filetype},
    {"amule_search", handle_search},
    {"amule_search_result", handle_search_result},
};
HANDLER_FAMILY(kSearchFamily, kSearchCommands);

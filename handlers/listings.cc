// Transfer listings: downloads (all, unfinished, finished), uploads, shared files.
#include <cstring>

#include "contract/client.h"
#include "executor/dispatch.h"
#include "handlers/daemon_client.h"
#include "handlers/command_table.h"

namespace {

const char* const kDownloadFields[] = {CONTRACT_COLUMNS_DOWNLOADS};
const char* const kUploadFields[] = {CONTRACT_COLUMNS_UPLOADS};
const char* const kSharedFields[] = {CONTRACT_COLUMNS_SHARED};

enum ListingMode { kListAll, kListIncomplete, kListComplete };

// A download is finished when its done size reads exactly as its file size; a short row
// without its sizes counts as unfinished. A row without a hash is the client's message (the
// daemon is not running, did not answer, ...): every listing keeps it, so that a failure never
// reads as an empty list.
bool keep_download(const char** fields, const void* context) {
  ListingMode mode = *static_cast<const ListingMode*>(context);
  if (fields[1][0] == '\0') return true;
  bool finished = fields[4][0] != '\0' && std::strcmp(fields[4], fields[5]) == 0;
  if (mode == kListComplete) return finished;
  if (mode == kListIncomplete) return !finished;
  return true;
}

ListingMode listing_mode(const char* name) {
  if (std::strcmp(name, "amule_show_dl_incomplete") == 0) return kListIncomplete;
  if (std::strcmp(name, "amule_show_dl_complete") == 0) return kListComplete;
  return kListAll;
}

}  // namespace

// Serves amule_show_dl, amule_show_dl_incomplete and amule_show_dl_complete.
int handle_show_dl(int, char** words) {
  const ListingMode mode = listing_mode(words[0]);
  const TabRowShape shape = {kDownloadFields, CONTRACT_COLUMNS_DOWNLOADS_COUNT, keep_download, &mode};
  return run_tab_rows(CONTRACT_WORDS_SHOW_DL, shape);
}

int handle_show_ul(int, char**) {
  const TabRowShape shape = {kUploadFields, CONTRACT_COLUMNS_UPLOADS_COUNT, nullptr, nullptr};
  return run_tab_rows(CONTRACT_WORDS_SHOW_UL, shape);
}

int handle_show_shared(int, char**) {
  const TabRowShape shape = {kSharedFields, CONTRACT_COLUMNS_SHARED_COUNT, nullptr, nullptr};
  return run_tab_rows(CONTRACT_WORDS_SHOW_SHARED, shape);
}

// The commands this source serves.
const Command kListingCommands[] = {
    {"amule_show_dl", handle_show_dl},
    {"amule_show_dl_incomplete", handle_show_dl},
    {"amule_show_dl_complete", handle_show_dl},
    {"amule_show_ul", handle_show_ul},
    {"amule_show_shared", handle_show_shared},
};
HANDLER_FAMILY(kListingFamily, kListingCommands);

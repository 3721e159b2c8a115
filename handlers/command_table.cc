// The one place that joins the command families into the table taskrun runs. A new command
// goes into its family's table; a new source of commands adds its family here.
#include "handlers/command_table.h"

#include <vector>

extern const CommandFamily kConnectionFamily;
extern const CommandFamily kServerFamily;
extern const CommandFamily kListingFamily;
extern const CommandFamily kHousekeepingFamily;
extern const CommandFamily kSettingsFamily;
extern const CommandFamily kSearchFamily;
extern const CommandFamily kDownloadControlFamily;
extern const CommandFamily kDetailFamily;
extern const CommandFamily kServiceFamily;

namespace {

const CommandFamily* const kFamilies[] = {
    &kConnectionFamily,
    &kServerFamily,
    &kListingFamily,
    &kHousekeepingFamily,
    &kSettingsFamily,
    &kSearchFamily,
    &kDownloadControlFamily,
    &kDetailFamily,
    &kServiceFamily,
};

std::vector<Command> join() {
  std::vector<Command> table;
  for (const CommandFamily* family : kFamilies) table.insert(table.end(), family->entries, family->entries + family->count);
  return table;
}

const std::vector<Command>& joined() {
  static const std::vector<Command> kTable = join();
  return kTable;
}

}  // namespace

const Command* command_table() { return joined().data(); }

std::size_t command_count() { return joined().size(); }

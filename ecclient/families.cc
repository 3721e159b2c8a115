// The one place that joins the command families: each cmd_*.cc serves its commands from a
// table beside its functions. A new command goes into its family's table; a new source of
// commands adds its family here.
#include "ecclient/commands.h"

namespace ec {

extern const CommandFamily kNetworkFamily;
extern const CommandFamily kStatisticsFamily;
extern const CommandFamily kSettingsFamily;
extern const CommandFamily kTransferFamily;
extern const CommandFamily kFileFamily;
extern const CommandFamily kServerFamily;
extern const CommandFamily kSearchFamily;

const CommandFamily* const kCommandFamilies[] = {
    &kNetworkFamily,
    &kStatisticsFamily,
    &kSettingsFamily,
    &kTransferFamily,
    &kFileFamily,
    &kServerFamily,
    &kSearchFamily,
    nullptr,
};

}  // namespace ec

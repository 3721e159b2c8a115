// The one place that joins the command families: each family source serves its commands
// from a table beside its handlers. A new command goes into its family's table; a new
// source of commands adds its family here.
#include "standins/daemon_sim/sim.h"

namespace sim {

extern const CommandFamily kConnectionFamily;
extern const CommandFamily kDetailFamily;
extern const CommandFamily kLinkFamily;
extern const CommandFamily kSearchFamily;
extern const CommandFamily kServerFamily;
extern const CommandFamily kSettingsFamily;
extern const CommandFamily kTransferFamily;

const CommandFamily* const kCommandFamilies[] = {
    &kConnectionFamily,
    &kDetailFamily,
    &kLinkFamily,
    &kSearchFamily,
    &kServerFamily,
    &kSettingsFamily,
    &kTransferFamily,
    nullptr,
};

}  // namespace sim

// The time a client run may take, from the build's limits. Kept alone in this file so that
// a test build of taskrun can link a shorter limit in its place.
#include "appliance_paths.h"
#include "handlers/daemon_client.h"

long long client_run_limit_us() { return limits::kClientRunSeconds * 1000000LL; }

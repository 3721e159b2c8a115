// A one-second client run limit, linked into a test build of taskrun in place of the
// build's own (handlers/client_run_limit.cc), so that a hanging client is seen quickly.
#include "handlers/daemon_client.h"

long long client_run_limit_us() { return 1000000; }

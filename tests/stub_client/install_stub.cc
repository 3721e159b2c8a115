// Installs the built stand-in client at the client path of the test root.
#include <cstdio>

#include "tests/stub_client/stub_calls.h"

int main() {
  if (stub_client::install()) return 0;
  std::fprintf(stderr, "install_stub: cannot install the stand-in client at %s\n",
               paths::kClient);
  return 1;
}

// The session store's tests, run with SQLite's memory in the gateway's arena: every lookup,
// lease update and login count must behave as with SQLite's own allocator, also once the
// arena's block is full and it falls back to malloc (the tests together take far more).
#include <gtest/gtest.h>
#include <stdio.h>

#include "gateway/sqlite_arena.h"

int main(int argc, char** argv) {
  bool installed = gateway::use_arena_for_sqlite();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // Installed and used up (unless under AddressSanitizer, where SQLite keeps its allocator):
  // otherwise these were the plain tests.
  if (installed && gateway::sqlite_arena().used() < 256 * 1024) {
    fprintf(stderr, "SQLite did not take its memory from the arena\n");
    return 1;
  }
  if (!installed && !GATEWAY_UNDER_ASAN) {
    fprintf(stderr, "SQLite refused the arena\n");
    return 1;
  }
  return rc;
}

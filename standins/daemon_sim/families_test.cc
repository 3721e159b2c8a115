// The command families of the simulated daemon's client: every command of the contract is
// served by exactly one family.
#include <gtest/gtest.h>

#include "standins/daemon_sim/sim.h"

namespace {

TEST(CommandFamilies, ServeEveryContractCommandOnce) {
#define CONTRACT_WORDS(id, words, arguments, output) words,
  static const char* const kWords[] = {CONTRACT_COMMANDS(CONTRACT_WORDS)};
#undef CONTRACT_WORDS
  for (int i = 0; i < CONTRACT_COMMAND_COUNT; ++i) {
    EXPECT_NE(sim::handler_for(static_cast<contract_command>(i)), nullptr)
        << kWords[i] << ": served by no family, or by two";
  }
}

}  // namespace

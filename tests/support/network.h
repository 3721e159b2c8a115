// Tests that run real daemons keep them in a network namespace of their own.
#pragma once

namespace testing_support {

// Moves this process into a fresh network namespace and brings its loopback interface up.
// False when that is not possible (no privilege): callers skip what needs it.
bool isolate_network();

}  // namespace testing_support

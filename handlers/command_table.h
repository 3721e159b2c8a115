// The command table: every command taskrun knows and the handler that serves it. taskrun's
// main hands it to the executor (taskrun_main); the executor itself knows no command.
#pragma once

#include <cstddef>

#include "executor/dispatch.h"

extern const Command kCommandTable[];
extern const std::size_t kCommandCount;  // the entries of kCommandTable

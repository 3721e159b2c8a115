// The command table: every command taskrun knows and the handler that serves it, joined from
// the families (each family source keeps its table beside its handlers). taskrun's main hands
// it to the executor (taskrun_main); the executor itself knows no command.
#pragma once

#include <cstddef>

#include "executor/dispatch.h"

// The commands one source serves, named with HANDLER_FAMILY beside their handlers.
struct CommandFamily {
  const Command* entries;
  std::size_t count;
};
#define HANDLER_FAMILY(family, table) \
  extern const CommandFamily family;  \
  const CommandFamily family = {table, sizeof(table) / sizeof((table)[0])}

// The joined table (kept until the process ends) and its number of entries.
const Command* command_table();
std::size_t command_count();

// The client commands, one function each, and the table that finds them by their words.
#pragma once

#include "ecclient/client.h"

namespace ec {

using CommandFn = int (*)(Context* ctx, const Args& args);

struct Command {
  contract_command id;
  const char* name;  // the command's words, e.g. "show dl"
  CommandFn run;     // nullptr when no family serves it, or more than one does
  bool rows;         // prints tab rows
  bool keeps_kind;   // the last word of the name is handed on as the first argument
};

// The function serving a contract command. Commands whose second word names a kind (set
// bwlimit, info dl, priority shared, search avail, ...) hand that word on (keeps_kind), so
// that one function serves the whole family.
struct Serving {
  contract_command id;
  CommandFn run;
  bool keeps_kind;
};

// The commands one source serves: each cmd_*.cc defines its table beside its functions
// and names it with EC_COMMAND_FAMILY; families.cc joins the families.
struct CommandFamily {
  const Serving* entries;
  std::size_t count;
};
#define EC_COMMAND_FAMILY(family, table) \
  extern const CommandFamily family;     \
  const CommandFamily family = {table, sizeof(table) / sizeof((table)[0])}
// Every family (families.cc), ended by a null pointer.
extern const CommandFamily* const kCommandFamilies[];

// Runs the command text on the context (its configuration read): an unknown command fails
// the run as a wrong call.
void execute(Context* ctx, const std::string& text);
// Finds the command whose name matches the most leading words (case-insensitively),
// and hands over the remaining words. nullptr when none matches (or none serves it).
const Command* find_command(const std::string& text, Args* args);
// The links of an "add" text: a new link begins only where "ed2k://" follows a blank (or
// starts the text), so file names with blanks stay whole. Each link is trimmed of blanks.
std::vector<std::string> split_links(const std::string& text);
// Splits a command text at blanks; double quotes group and are dropped.
void split_command(const std::string& text, std::vector<std::string>* words,
                   std::vector<std::string>* rest);

// The state word of a download entry ("Downloading", "Waiting", "Paused", ...).
std::string download_status(const std::vector<Tag>& fields);
// Why a new file name is refused (a slash, "." or "..", empty, control characters), or nullptr.
const char* bad_file_name(const std::string& name);

}  // namespace ec

// Dispatch: one request line in, one status code out.
#pragma once

#include <cstddef>

enum StatusCode {
  kStatusOk = 0,
  kStatusNotFound = 1,
  kStatusExecError = 2,
  kStatusBadSetting = 3,
};

// "OK", "Command not found", "Execute error", "The setting is not correct".
const char* status_message(int code);

// A command handler gets the word count (>= 1) and the words; words[0] is the command name.
// The array is not NULL-terminated; words live until the process ends.
using CommandHandler = int (*)(int count, char** words);

struct Command {
  const char* name;
  CommandHandler handler;
};

// Makes `table` (count entries, kept by the caller until the process ends) the one that
// dispatch() runs requests through. Until a table is handed over no command is known.
void dispatch_use(const Command* table, std::size_t count);

// Runs the request line (which contains "|js") through the table handed to dispatch_use.
int dispatch(const char* request_line);
// The same against another table (tests).
int dispatch_in(const char* request_line, const Command* table, std::size_t count);

// The daemon client and everything the command handlers share: starting the client
// without a shell, reading its output in pieces, the output shapes that turn that output
// into result records, word checks and joining, the locked search state files, and the
// appliance shell.
//
// A handler checks its words, builds its client command (the text the client receives
// after "-c") and hands it to one of the run_* functions, which start the client, read its
// output in the command's shape, wait for it and return a status code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The default build's client command line is
//   LD_LIBRARY_PATH=/usr/local/qv-pkgs/lib /usr/local/qv-pkgs/bin/amulecmd -c "<command>"
// and must stay within 510 characters, so a client command holds at most 434 characters,
// whatever the appliance root of the build.
inline constexpr std::size_t kCommandLineLimit = 510;
inline constexpr std::size_t kClientCommandMax = 434;

// Output is read in pieces as a line reader with this buffer delivers them: up to and
// including a newline, or kPieceBuffer - 1 bytes of a longer line, or the rest at the end.
inline constexpr std::size_t kPieceBuffer = 10240;

// Most fields a tab row shape reads.
inline constexpr int kMaxRowFields = 10;

// ---- Words ----

// True when words[index] exists (the request has at least index + 1 words).
bool has_word(int count, int index);
// True when word equals one entry of list (nullptr-terminated), exactly.
bool word_in(const char* word, const char* const* list);
// True when the word is a whole decimal number (digits only) from min to max.
bool whole_in(const char* word, long min, long max);
// head, then one blank and each of words[first..count-1] in order.
std::string join_words(const char* head, int count, char** words, int first);
// True when the client command fits the command line limit.
bool client_command_fits(const std::string& command);

// ---- Reading output in pieces ----

struct OutputReader {
  int fd;
  char buffer[16384];
  std::size_t start;
  std::size_t end;
  bool at_end;
  long long deadline_us;  // CLOCK_MONOTONIC microseconds; 0: none
  bool timed_out;         // the deadline came before the output ended
};

// A reader without a deadline.
void reader_init(OutputReader* reader, int fd);
// Stores the next piece, NUL-terminated, in piece (kPieceBuffer bytes).
// Returns false when the output has ended and nothing is left.
bool reader_next(OutputReader* reader, char* piece);

// ---- Output shapes: each adds result records from the output ----

// One record; a field per line holding a colon: the text before the first colon names it,
// everything after it is the value. With cut_line_end the line is cut at its first newline.
void read_labelled(OutputReader* reader, bool cut_line_end);

// Called with a row's fields before its record is made; may replace fields, returns false
// to skip the row.
using RowHook = bool (*)(const char** fields, const void* context);

struct TabRowShape {
  const char* const* names;  // field names, in record order
  int count;                 // number of names, at most kMaxRowFields
  RowHook hook;              // may be nullptr
  const void* context;       // handed to hook
};

// One record per row: the line cut at its first newline, split at runs of TABs (leading
// TABs skipped). A row without any field gives no record; missing fields of a short row
// are empty strings; fields past the count are ignored.
void read_tab_rows(OutputReader* reader, const TabRowShape& shape);

// One record, from the first piece only: "status" is "OK" when it contains "successful",
// else failure_text, or (failure_text nullptr) the piece itself, cut at its first newline
// when cut_line_end. No output: the record stays empty.
void read_confirmation(OutputReader* reader, const char* failure_text, bool cut_line_end);

// One record: "status" is "OK" when the last piece contains "Download File:", else the
// failure message (also when there is no output).
void read_download_verdict(OutputReader* reader);

// ---- Running the client ----

// How long a client (or appliance shell) run may take, from its start, in microseconds:
// limits::kClientRunSeconds. A program still running then is killed (SIGKILL) and reaped,
// and its request fails like one whose program could not be started, since output cut
// short must not pass as a whole answer. (In a translation unit of its own, so that a
// test build can link a shorter one.)
long long client_run_limit_us();

struct ClientRun {
  pid_t pid;
  OutputReader output;  // its deadline is the run's
};

// Starts the client with the client command. Returns kStatusOk, or kStatusExecError when
// the command is too long (nothing started) or the client cannot be started.
int client_start(const std::string& command, ClientRun* run);
// Closes the output (unread output is dropped) and waits for the client until the run's
// deadline. kStatusOk once it ended in time; else it is killed, the records the request
// made are dropped and kStatusExecError is returned.
int client_finish(ClientRun* run);

// Start, read in the named shape, wait. kStatusOk once the client ran to its end in time,
// else kStatusExecError with no record.
int run_labelled(const std::string& command, bool cut_line_end);
int run_tab_rows(const std::string& command, const TabRowShape& shape);
int run_confirmation(const std::string& command, const char* failure_text, bool cut_line_end);
int run_download_verdict(const std::string& command);
// Output ignored; one record with "status" "OK".
int run_status_ok(const std::string& command);

// ---- Search state files ----

// Replaces the file's content with words[first..count-1] joined by single blanks, under a
// whole-file fcntl write lock. Returns 0, or -1 when the file cannot be used: it cannot be
// opened, is not a trusted file (see checkedfile/checked_file.h) or its lock was not
// granted in time.
int write_state_file(const char* path, int count, char** words, int first);

// ---- Appliance shell ----

// Runs the appliance shell to enable or disable the package ("enable" / "disable"), output
// discarded, and waits for it. kStatusOk once it ran, kStatusExecError if it cannot start
// or was killed at its deadline.
int run_package_command(const char* action);

// Adds one record whose only field is "status" = "OK".
void add_status_ok_record();

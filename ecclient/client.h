// What every client command shares: the run's context (session, output, exit code),
// the output shapes the callers read, the request helpers and value formatting.
//
// Output shapes: labelled lines "Label: value"; tab rows whose fields are never empty and
// never hold a TAB or line end; a confirmation line that contains "successful" exactly when
// the daemon confirmed. A failure is one line "Error: <sentence>." on standard output and
// nothing else there (a tab listing then arrives as one record with a single field), with
// the exit code saying what kind of failure it was. Error lines never quote the user's own
// words (a link, a path, a name): they name things by position or kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "contract/client.h"
#include "ecclient/ec_session.h"
#include "ecclient/ec_wire.h"

namespace ec {

// Exit codes of the client (their meanings are in contract/client.tsv).
enum ExitCode {
  kExitOk = CONTRACT_EXIT_OK,
  kExitUsage = CONTRACT_EXIT_USAGE,
  kExitDown = CONTRACT_EXIT_DOWN,
  kExitPassword = CONTRACT_EXIT_PASSWORD,
  kExitTimeout = CONTRACT_EXIT_TIMEOUT,
  kExitRefused = CONTRACT_EXIT_REFUSED,
};

struct DownloadIds;  // listing.h

struct Context {
  Config config;
  Session session;
  bool connected = false;
  bool rows_output = false;  // a tab-row listing
  // Set after any exchange that failed or made no sense: a kept connection is not reused.
  bool broken = false;
  // Set when the daemon closed the connection instead of answering and then took a new login
  // (the run is connected again): what the request did can be read back.
  bool reopened = false;
  // The resident helper's record of the daemon's download ids (listing.h); nullptr in a run
  // of its own.
  DownloadIds* download_ids = nullptr;
  std::string out;           // everything printed on standard output, written at the end
  std::string err;
  int exit_code = kExitOk;
};

// The words of the command after its name, and the raw text after each word.
struct Args {
  std::vector<std::string> words;
  std::vector<std::string> rest;  // rest[i]: the text after words[i] and one blank
  std::string text;               // the raw text after the command's name
};

// ---- Output ----
void print_line(Context* ctx, const std::string& label, const std::string& value);
void print_text(Context* ctx, const std::string& text);  // one line as it is
void print_row(Context* ctx, const std::vector<std::string>& fields);
// Makes "Error: text." the only output and sets the exit code; the first failure of a run
// stands. Returns the exit code.
int fail(Context* ctx, int code, const std::string& text);
// A field as a tab row can carry it: "-" for empty, TAB and line ends become blanks.
std::string row_field(const std::string& value);

// ---- Requests ----
// Connects and logs in on first use. Returns kExitOk or fails the run.
int ensure_session(Context* ctx);
// One exchange. On a transport failure the run fails and the code is returned.
int request(Context* ctx, const Packet& packet, Packet* reply);
Packet make_packet(std::uint8_t opcode, std::vector<Tag> tags = {});
// Sends the packet and expects NOOP: kExitOk, or fails with the daemon's reason.
int request_noop(Context* ctx, const Packet& packet, const std::string& what);
// request_noop for a change that the caller reads back: when the daemon closed the connection
// instead of answering but still runs, the failure is dropped, *unconfirmed is set and the run
// is connected again, so that the caller can tell from the daemon's state what happened.
int request_change(Context* ctx, const Packet& packet, const std::string& what, bool* unconfirmed);
// After a request failed because the daemon closed the connection but took a new login: drops
// that failure (the run goes on on the new connection to read back what happened) and returns
// true. False, with the failure kept, in every other case.
bool resume_after_close(Context* ctx);

// The sentence for a session that could not be opened or an exchange that failed.
std::string session_failure(const Config& config, const Session& session, int status,
                            const std::string& message, int* exit_code);

// ---- Values ----
// "1st", "2nd", "3rd", "4th", ...: names an argument by position.
std::string ordinal(std::size_t n);
std::string format_speed(std::uint64_t bytes_per_second);  // "1536": whole bytes a second
using base::lower;
// Decimal in [min, max], the whole text. Returns false otherwise.
bool parse_uint(const std::string& text, std::uint64_t min, std::uint64_t max,
                std::uint64_t* value);
// A hash argument: 32 hex characters.
bool parse_hash_arg(const std::string& text, std::string* raw16);
// "a.b.c.d" and a port into 4 bytes; "a.b.c.d:port" when port_text is empty.
bool parse_address(const std::string& ip, const std::string& port_text, std::uint8_t out[4],
                   std::uint16_t* port);

}  // namespace ec

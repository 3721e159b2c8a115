// What every client command shares: the run's context (session, output, exit code),
// the output shapes the callers read, the request helpers and value formatting.
//
// Output shapes: labelled lines "Label: value"; tab rows whose fields are never empty and
// never hold a TAB or line end; a confirmation line that contains "successful" exactly when
// the daemon confirmed. Errors are one line "Error: <sentence>" (on standard error for the
// tab-row listings, so that they never turn into rows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ecclient/ec_session.h"
#include "ecclient/ec_wire.h"

namespace ec {

// Exit codes of the client.
enum ExitCode {
  kExitOk = 0,
  kExitRefused = 1,   // the daemon (or the client's own checks) refused the command
  kExitDown = 2,      // no daemon, or the login was refused
  kExitBroken = 3,    // the reply could not be read
  kExitUsage = 64,    // unknown command or wrong arguments
};

struct Context {
  Config config;
  Session session;
  bool connected = false;
  bool rows_output = false;  // a tab-row listing: errors go to standard error
  std::string out;           // everything printed on standard output, written at the end
  std::string err;
  int exit_code = kExitOk;
};

// The words of the command after its name, and the raw text after each word.
struct Args {
  std::vector<std::string> words;
  std::vector<std::string> rest;  // rest[i]: the text after words[i] and one blank
};

// ---- Output ----
void print_line(Context* ctx, const std::string& label, const std::string& value);
void print_text(Context* ctx, const std::string& text);  // one line as it is
void print_row(Context* ctx, const std::vector<std::string>& fields);
// Prints "Error: text" and sets the exit code. Returns the exit code.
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

// ---- Values ----
std::string format_bytes(std::uint64_t bytes);  // "1.50 MB"
std::string format_speed(std::uint64_t bytes_per_second);
std::string format_duration(std::uint64_t seconds);  // "1:02:03"
std::string lower(std::string text);
// Decimal in [min, max], the whole text. Returns false otherwise.
bool parse_uint(const std::string& text, std::uint64_t min, std::uint64_t max,
                std::uint64_t* value);
// A hash argument: 32 hex characters.
bool parse_hash_arg(const std::string& text, std::string* raw16);
// "a.b.c.d" and a port into 4 bytes; "a.b.c.d:port" when port_text is empty.
bool parse_address(const std::string& ip, const std::string& port_text, std::uint8_t out[4],
                   std::uint16_t* port);

}  // namespace ec

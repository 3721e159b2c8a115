// The resident connection: a helper process keeps one logged-in session with the daemon and
// runs the client's commands on it for later runs of the client, which reach it over a unix
// socket in a folder of the user's own (mode 0700, owned by the effective user; the helper
// serves only callers of that same user). A run prints what the direct path would print,
// with the same exit code; its download listings are composed from the daemon's cheaper
// changing-fields level and what the helper keeps of each download, so a rename made by
// another client shows within a bounded time (listing.h).
//
// The exchange, one per connection: the client sends its configuration, a deadline and the
// command; the helper answers one byte, 'S' when it starts on the command (then the exit code,
// standard output and standard error follow), 'X' when the deadline passed while the command
// waited for its turn, 'R' when it is not the helper for this configuration.
#pragma once

#include <cstdint>
#include <string>

#include "ecclient/ec_session.h"

namespace ec {

enum ResidentOutcome {
  kResidentAbsent,   // no helper answered before it started on the command: run it directly
  kResidentServed,   // the answer is in
  kResidentExpired,  // the command waited its whole time behind others: a timeout
  kResidentLost,     // the helper started on the command and ended without answering
};

struct ResidentAnswer {
  int exit_code = 0;
  std::string out, err;
};

struct ResidentRequest {
  std::int64_t deadline_ms = 0;  // CLOCK_MONOTONIC: the helper starts only before this
  Config config;
  std::string command;
};

// The socket and lock paths of the helper for this configuration's daemon. The folder is made
// when create is set; false when it is not a folder of the effective user with mode 0700
// (or the path would not fit a unix socket address).
bool resident_paths(const Config& config, bool create, std::string* socket_path,
                    std::string* lock_path);
// A daemon that did not answer in time (see ec_daemon_stuck in client_base.h): whether runs for it
// fail at once now, and, after a run that asked it, the mark set (timed out: for this
// configuration's timeout) or removed.
bool daemon_stuck(const Config& config);
void note_daemon_answer(const Config& config, bool timed_out);
// Asks the helper to run the command.
ResidentOutcome resident_ask(const Config& config, const std::string& command,
                             ResidentAnswer* answer);
// Starts a helper for this configuration in the background: detached (double fork, own
// session), umask 077, every descriptor closed, standard streams on /dev/null. It ends after
// some idle minutes, or once the daemon went away.
void resident_start(const Config& config);
// The helper's loop, in the calling process. Returns when it ends.
void resident_serve(const Config& config);

// The exchange's framing (exposed for the tests).
std::string encode_request(const ResidentRequest& request);
bool decode_request(const std::string& bytes, ResidentRequest* request);
std::string encode_answer(const ResidentAnswer& answer);
bool decode_answer(const std::string& bytes, ResidentAnswer* answer);

std::int64_t monotonic_ms();

}  // namespace ec

// Serves one client command: the contract's commands (from the family tables), the stopped
// service, whole runs.
#include <time.h>

#include <cstring>
#include <string>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// The handler of the command whose words begin the text's words (the longest such), or nullptr.
Handler find_handler(const std::vector<std::string>& words) {
// The X-macro turns each contract entry into its words string, so kWords[i] lines up with
// contract_command i.
#define CONTRACT_WORDS(id, words, arguments, output) words,
  static const char* const kWords[] = {CONTRACT_COMMANDS(CONTRACT_WORDS)};
#undef CONTRACT_WORDS
  Handler best = nullptr;
  size_t best_length = 0;
  for (int i = 0; i < CONTRACT_COMMAND_COUNT; ++i) {
    std::vector<std::string> name = split_blanks(kWords[i]);
    // Skips names no longer than the best match so far, so on a tie the earlier command keeps the
    // win, and skips names with more words than the text has. For "show servers", a one-word
    // "show" would match first, then a two-word "show servers" replaces it.
    if (name.size() <= best_length || name.size() > words.size()) continue;
    size_t n = 0;
    while (n < name.size() && words[n] == name[n]) ++n;
    // A name counts only when every one of its words matched and exactly one family serves that
    // command.
    Handler handler = n == name.size() ? handler_for(static_cast<contract_command>(i)) : nullptr;
    if (handler != nullptr) {
      best = handler;
      best_length = n;
    }
  }
  return best;
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Milliseconds of wall-clock time, the unit of ctx.now_ms and of the "last_tick" value.
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// Looks through every family's table and returns the handler only when the id is served exactly
// once; no entry, or two or more, gives nullptr.
Handler handler_for(contract_command id) {
  Handler found = nullptr;
  int count = 0;
  for (const CommandFamily* const* family = kCommandFamilies; *family != nullptr; ++family) {
    for (size_t i = 0; i < (*family)->count; ++i) {
      if ((*family)->entries[i].id != id) continue;
      found = (*family)->entries[i].handler;
      ++count;
    }
  }
  return count == 1 ? found : nullptr;
}

// Replaces any output gathered so far rather than adding to it.
void fail(Ctx& ctx, int exit_code, const std::string& reason) {
  ctx.out = "Error: " + reason + "\n";
  ctx.exit_code = exit_code;
}

void run_command(Ctx& ctx, const std::string& command) {
  // With the service stopped, no command runs and downloads do not advance.
  if (!service_on(ctx)) {
    ctx.out = kNotRunning;
    ctx.exit_code = kExitNotRunning;
    return;
  }
  // Progress since the last run is applied first, so the command sees current download state.
  advance_downloads(ctx);
  Args args{split_blanks(command), command};
  Handler handler = find_handler(args.words);
  if (!handler) {
    fail(ctx, kExitWrongCall, CONTRACT_SENTENCE_UNKNOWN_COMMAND ".");
    return;
  }
  handler(ctx, args);
}

int run_client(const std::string& command, std::string* out) {
  Ctx ctx;
  ctx.now_ms = now_ms();
  int rc = state_open(ctx);
  if (rc != 0) {
    // The state is closed without saving its changes.
    state_close(ctx, false);
    *out = rc == kStateBusy ? "Error: " CONTRACT_SENTENCE_NO_ANSWER " " +
                                  to_str(kStateWaitSeconds) + " s.\n"
                            : std::string("Error: the daemon cannot open its saved state.\n");
    // A busy state gives the timeout exit; any other open failure gives the refused exit.
    return rc == kStateBusy ? kExitTimeout : kExitRefused;
  }
  run_command(ctx, command);
  // A refused command changes nothing, not even the progress made since the last run, unless
  // its line tells what it changed.
  if (state_close(ctx, ctx.exit_code == kExitOk || ctx.keep_changes) != 0) {
    *out = "Error: the daemon cannot save its state.\n";
    return kExitRefused;
  }
  *out = ctx.out;
  return ctx.exit_code;
}

int run_service_action(const std::string& action, std::string* out) {
  // An unknown action returns 2 before any state is opened.
  if (action != "start" && action != "stop" && action != "status") return 2;
  Ctx ctx;
  ctx.now_ms = now_ms();
  if (state_open(ctx) != 0) {
    state_close(ctx, false);
    return 1;
  }
  // The state before any change is what "status" reports.
  bool running = service_on(ctx);
  if (action != "status") service_set(ctx, action == "start");
  if (state_close(ctx, true) != 0) return 1;
  if (action == "status") *out = running ? "running\n" : "stopped\n";
  // "status" of a stopped service returns 3; every other accepted action returns 0.
  return (action == "status" && !running) ? 3 : 0;
}

}  // namespace sim

// amulecmd-ec: runs one client command against the aMule daemon over its External
// Connections port and prints the reply in the shape the command handlers read.
//
//   amulecmd-ec [--config FILE] [--direct] -c "<client command>"
//
// The daemon's address, port and password hash come from the client configuration
// (Host=, Port=, Password=, Timeout= lines). Exit status: 0 done, 1 wrong command or words,
// 2 the daemon is not running or cannot be reached, 3 login refused, 4 no answer in time,
// 5 the daemon refused the request.
//
// A run first asks the user's resident helper for this daemon (see resident.h); without one
// it runs the command itself, and then starts a helper for the runs that follow. --direct
// skips the asking: the quick front (quick_main.c) passes it after its own try found the
// helper stuck or gone.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appliance_paths.h"
#include "base/base.h"
#include "ecclient/commands.h"
#include "ecclient/resident.h"

namespace {

using base::write_all;

int usage() {
  write_all(1, "Error: the client was called wrongly (use: amulecmd-ec [--config FILE] -c \"<command>\").\n");
  return ec::kExitUsage;
}

// The helper's answer, when it gave one (or lost one).
bool answered_by_helper(ec::Context* ctx, const std::string& text) {
  ec::ResidentAnswer answer;
  switch (ec::resident_ask(ctx->config, text, &answer)) {
    case ec::kResidentServed:
      ctx->out = std::move(answer.out);
      ctx->err = std::move(answer.err);
      ctx->exit_code = answer.exit_code;
      return true;
    case ec::kResidentExpired:
      ec::fail(ctx, ec::kExitTimeout,
               CONTRACT_SENTENCE_NO_ANSWER " " + std::to_string(ctx->config.timeout_s) + " s");
      return true;
    case ec::kResidentLost:
      ec::fail(ctx, ec::kExitRefused,
               CONTRACT_SENTENCE_ANSWER_LOST);
      return true;
    default:
      return false;
  }
}

int run(const char* config_path, const std::string& text, bool ask_helper) {
  ec::Context ctx;
  ec::Args args;
  const ec::Command* command = ec::find_command(text, &args);
  // shutdown ends the session anyway; EC_DUMP shows this run's own exchanges.
  bool resident = command != nullptr && command->id != CONTRACT_CMD_SHUTDOWN && std::getenv("EC_DUMP") == nullptr;
  bool start_helper = false;
  if (command == nullptr) {
    ec::fail(&ctx, ec::kExitUsage, CONTRACT_SENTENCE_UNKNOWN_COMMAND);
  } else {
    ctx.rows_output = command->rows;
    std::string message;
    if (ec::read_config(config_path, &ctx.config, &message) != 0) {
      ec::fail(&ctx, ec::kExitDown, message);
    } else if (ec::daemon_stuck(ctx.config)) {
      ec::fail(&ctx, ec::kExitTimeout, CONTRACT_SENTENCE_NO_ANSWER " " + std::to_string(ctx.config.timeout_s) + " s");
    } else if (!resident || !ask_helper || !answered_by_helper(&ctx, text)) {
      command->run(&ctx, args);
      start_helper = resident && ctx.connected;  // the daemon took our login: worth keeping
      if (ctx.exit_code == ec::kExitTimeout || ctx.exit_code == ec::kExitDown || ctx.connected) {
        ec::note_daemon_answer(ctx.config, ctx.exit_code == ec::kExitTimeout);
      }
    }
  }
  if (ctx.connected) ec::session_close(&ctx.session);
  write_all(1, ctx.out);
  write_all(2, ctx.err);
  if (start_helper) {
    close(1);  // whoever reads this run's output sees its end now
    close(2);
    ec::resident_start(ctx.config);
  }
  return ctx.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const char* config_path = paths::kClientConf;
  const char* command = nullptr;
  bool ask_helper = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--direct") == 0) {
      ask_helper = false;
    } else if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_path = argv[++i];
    } else if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      command = argv[++i];
    } else {
      return usage();
    }
  }
  if (command == nullptr) return usage();
  return run(config_path, command, ask_helper);
}

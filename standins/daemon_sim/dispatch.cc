// Serves one client command: the contract's commands, the stopped service, whole runs.
#include <time.h>

#include <cstring>
#include <string>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// The handler of each command of the contract; the compiler checks that none is left out.
Handler handler_for(contract_command id) {
  switch (id) {
    case CONTRACT_CMD_CONNECT: return cmd_connect;
    case CONTRACT_CMD_DISCONNECT: return cmd_disconnect;
    case CONTRACT_CMD_STATUS: return cmd_status;
    case CONTRACT_CMD_STATISTICS: return cmd_statistics;
    case CONTRACT_CMD_SHUTDOWN: return cmd_shutdown;
    case CONTRACT_CMD_SHOW_DL: return cmd_show_dl;
    case CONTRACT_CMD_SHOW_UL: return cmd_show_ul;
    case CONTRACT_CMD_SHOW_SHARED: return cmd_show_shared;
    case CONTRACT_CMD_SHOW_SERVERS: return cmd_show_servers;
    case CONTRACT_CMD_CLEAR_COMPLETED: return cmd_clear_completed;
    case CONTRACT_CMD_INFO_DL: return cmd_info_dl;
    case CONTRACT_CMD_INFO_UL: return cmd_info_ul;
    case CONTRACT_CMD_INFO_SHARED: return cmd_info_shared;
    case CONTRACT_CMD_FILENAME_GET: return cmd_filename_get;
    case CONTRACT_CMD_FILENAME_SET: return cmd_filename_set;
    case CONTRACT_CMD_ADD: return cmd_add_links;
    case CONTRACT_CMD_PAUSE: return cmd_pause;
    case CONTRACT_CMD_RESUME: return cmd_resume;
    case CONTRACT_CMD_CANCEL: return cmd_cancel;
    case CONTRACT_CMD_PRIORITY_DL: return cmd_priority_dl;
    case CONTRACT_CMD_PRIORITY_SHARED: return cmd_priority_shared;
    case CONTRACT_CMD_DELETE: return cmd_delete;
    case CONTRACT_CMD_SERVER_ADD: return cmd_server_add;
    case CONTRACT_CMD_SERVER_URLADD: return cmd_server_urladd;
    case CONTRACT_CMD_SERVER_REMOVE: return cmd_server_remove;
    case CONTRACT_CMD_SERVER_MODIFY: return cmd_server_modify;
    case CONTRACT_CMD_SEARCH_RESET:
    case CONTRACT_CMD_SEARCH_AVAIL:
    case CONTRACT_CMD_SEARCH_MAXSIZE:
    case CONTRACT_CMD_SEARCH_MINSIZE:
    case CONTRACT_CMD_SEARCH_EXT:
    case CONTRACT_CMD_SEARCH_FILETYPE:
    case CONTRACT_CMD_SEARCH: return cmd_search;
    case CONTRACT_CMD_RESULTS: return cmd_results;
    case CONTRACT_CMD_DOWNLOAD: return cmd_download;
    case CONTRACT_CMD_GET: return cmd_get;
    case CONTRACT_CMD_SET_BWLIMIT: return cmd_set_bwlimit;
    case CONTRACT_CMD_SET_MAXCONN: return cmd_set_maxconn;
    case CONTRACT_CMD_SET_PORT: return cmd_set_port;
    case CONTRACT_CMD_SET_DIR: return cmd_set_dir;
    case CONTRACT_CMD_SET_NICKNAME: return cmd_set_nickname;
    case CONTRACT_COMMAND_COUNT: break;
  }
  return nullptr;
}

// The handler of the command whose words begin the text's words (the longest such), or nullptr.
Handler find_handler(const std::vector<std::string>& words) {
#define CONTRACT_WORDS(id, words, arguments, output) words,
  static const char* const kWords[] = {CONTRACT_COMMANDS(CONTRACT_WORDS)};
#undef CONTRACT_WORDS
  Handler best = nullptr;
  size_t best_length = 0;
  for (int i = 0; i < CONTRACT_COMMAND_COUNT; ++i) {
    std::vector<std::string> name = split_blanks(kWords[i]);
    if (name.size() <= best_length || name.size() > words.size()) continue;
    size_t n = 0;
    while (n < name.size() && words[n] == name[n]) ++n;
    if (n == name.size()) {
      best = handler_for(static_cast<contract_command>(i));
      best_length = n;
    }
  }
  return best;
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void fail(Ctx& ctx, int exit_code, const std::string& reason) {
  ctx.out = "Error: " + reason + "\n";
  ctx.exit_code = exit_code;
}

void run_command(Ctx& ctx, const std::string& command) {
  if (!service_on(ctx)) {
    ctx.out = kNotRunning;
    ctx.exit_code = kExitNotRunning;
    return;
  }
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
    state_close(ctx, false);
    *out = rc == kStateBusy ? "Error: the daemon did not answer within " +
                                  to_str(kStateWaitSeconds) + " s.\n"
                            : std::string("Error: the daemon cannot open its saved state.\n");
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
  if (action != "start" && action != "stop" && action != "status") return 2;
  Ctx ctx;
  ctx.now_ms = now_ms();
  if (state_open(ctx) != 0) {
    state_close(ctx, false);
    return 1;
  }
  bool running = service_on(ctx);
  if (action != "status") service_set(ctx, action == "start");
  if (state_close(ctx, true) != 0) return 1;
  if (action == "status") *out = running ? "running\n" : "stopped\n";
  return (action == "status" && !running) ? 3 : 0;
}

}  // namespace sim

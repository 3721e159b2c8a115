// Serves one client command: the command table, the stopped service, whole runs.
#include <time.h>

#include <cstring>
#include <string>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

struct Entry {
  const char* w1;
  const char* w2;  // nullptr: the first word alone names the command
  Handler fn;
};

const Entry kTable[] = {
    {"connect", nullptr, cmd_connect},
    {"disconnect", nullptr, cmd_disconnect},
    {"status", nullptr, cmd_status},
    {"statistics", nullptr, cmd_statistics},
    {"shutdown", nullptr, cmd_shutdown},
    {"show", "servers", cmd_show_servers},
    {"show", "dl", cmd_show_dl},
    {"show", "ul", cmd_show_ul},
    {"show", "shared", cmd_show_shared},
    {"server", "add", cmd_server_add},
    {"server", "urladd", cmd_server_urladd},
    {"server", "remove", cmd_server_remove},
    {"server", "modify", cmd_server_modify},
    {"clear", "completed", cmd_clear_completed},
    {"delete", nullptr, cmd_delete},
    {"cancel", nullptr, cmd_cancel},
    {"pause", nullptr, cmd_pause},
    {"resume", nullptr, cmd_resume},
    {"priority", "dl", cmd_priority_dl},
    {"priority", "shared", cmd_priority_shared},
    {"info", "ul", cmd_info_ul},
    {"info", "dl", cmd_info_dl},
    {"info", "shared", cmd_info_shared},
    {"filename", "get", cmd_filename_get},
    {"filename", "set", cmd_filename_set},
    {"add", nullptr, cmd_add_links},
    {"download", nullptr, cmd_download},
    {"get", nullptr, cmd_get},
    {"set", "bwlimit", cmd_set_bwlimit},
    {"set", "maxconn", cmd_set_maxconn},
    {"set", "port", cmd_set_port},
    {"set", "dir", cmd_set_dir},
    {"set", "nickname", cmd_set_nickname},
    {"search", nullptr, cmd_search},
    {"results", nullptr, cmd_results},
};

const Entry* find_entry(const std::vector<std::string>& words) {
  if (words.empty()) return nullptr;
  for (const Entry& e : kTable) {
    if (words[0] != e.w1) continue;
    if (!e.w2 || (words.size() > 1 && words[1] == e.w2)) return &e;
  }
  return nullptr;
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
  const Entry* entry = find_entry(args.words);
  if (!entry) {
    fail(ctx, kExitWrongCall, "not a command of this client.");
    return;
  }
  entry->fn(ctx, args);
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

// amulecmd-ec: runs one client command against the aMule daemon over its External
// Connections port and prints the reply in the shape the command handlers read.
//
//   amulecmd-ec [--config FILE] -c "<client command>"
//
// The daemon's address, port and password hash come from the client configuration
// (Host=, Port=, Password=, Timeout= lines). Exit status: 0 done, 1 wrong command or words,
// 2 the daemon is not running or cannot be reached, 3 login refused, 4 no answer in time,
// 5 the daemon refused the request.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "appliance_paths.h"
#include "ecclient/commands.h"

namespace {

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int usage() {
  write_all(1, "Error: the client was called wrongly (use: amulecmd-ec [--config FILE] -c \"<command>\").\n");
  return ec::kExitUsage;
}

int run(const char* config_path, const std::string& text) {
  ec::Context ctx;
  ec::Args args;
  const ec::Command* command = ec::find_command(text, &args);
  if (command == nullptr) {
    ec::fail(&ctx, ec::kExitUsage, "the client does not know this command");
  } else {
    ctx.rows_output = command->rows;
    std::string message;
    if (ec::read_config(config_path, &ctx.config, &message) != 0) {
      ec::fail(&ctx, ec::kExitDown, message);
    } else {
      command->run(&ctx, args);
    }
  }
  if (ctx.connected) ec::session_close(&ctx.session);
  write_all(1, ctx.out);
  write_all(2, ctx.err);
  return ctx.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const char* config_path = paths::kClientConf;
  const char* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_path = argv[++i];
    } else if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      command = argv[++i];
    } else {
      return usage();
    }
  }
  if (command == nullptr) return usage();
  return run(config_path, command);
}

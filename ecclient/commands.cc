#include "ecclient/commands.h"

#include <cstring>

#include "ecclient/listing.h"

namespace ec {
namespace {

// The function serving each command of the contract. The commands whose second word names a
// kind (set bwlimit, info dl, priority shared, search avail, ...) hand that word on, so that one
// function serves the whole family. The compiler checks that no command is left out.
struct Serving {
  CommandFn run;
  bool keeps_kind;
};

Serving serving(contract_command id) {
  switch (id) {
    case CONTRACT_CMD_CONNECT: return {cmd_connect, false};
    case CONTRACT_CMD_DISCONNECT: return {cmd_disconnect, false};
    case CONTRACT_CMD_STATUS: return {cmd_status, false};
    case CONTRACT_CMD_STATISTICS: return {cmd_statistics, false};
    case CONTRACT_CMD_SHUTDOWN: return {cmd_shutdown, false};
    case CONTRACT_CMD_SHOW_DL: return {cmd_show_dl, false};
    case CONTRACT_CMD_SHOW_UL: return {cmd_show_ul, false};
    case CONTRACT_CMD_SHOW_SHARED: return {cmd_show_shared, false};
    case CONTRACT_CMD_SHOW_SERVERS: return {cmd_show_servers, false};
    case CONTRACT_CMD_CLEAR_COMPLETED: return {cmd_clear_completed, false};
    case CONTRACT_CMD_INFO_DL:
    case CONTRACT_CMD_INFO_UL:
    case CONTRACT_CMD_INFO_SHARED: return {cmd_info, true};
    case CONTRACT_CMD_FILENAME_GET: return {cmd_filename_get, false};
    case CONTRACT_CMD_FILENAME_SET: return {cmd_filename_set, false};
    case CONTRACT_CMD_ADD: return {cmd_add, false};
    case CONTRACT_CMD_PAUSE: return {cmd_pause, false};
    case CONTRACT_CMD_RESUME: return {cmd_resume, false};
    case CONTRACT_CMD_CANCEL: return {cmd_cancel, false};
    case CONTRACT_CMD_PRIORITY_DL:
    case CONTRACT_CMD_PRIORITY_SHARED: return {cmd_priority, true};
    case CONTRACT_CMD_DELETE: return {cmd_delete, false};
    case CONTRACT_CMD_SERVER_ADD: return {cmd_server_add, false};
    case CONTRACT_CMD_SERVER_URLADD: return {cmd_server_urladd, false};
    case CONTRACT_CMD_SERVER_REMOVE: return {cmd_server_remove, false};
    case CONTRACT_CMD_SERVER_MODIFY: return {cmd_server_modify, false};
    case CONTRACT_CMD_SEARCH_RESET: return {cmd_search_reset, false};
    case CONTRACT_CMD_SEARCH_AVAIL:
    case CONTRACT_CMD_SEARCH_MAXSIZE:
    case CONTRACT_CMD_SEARCH_MINSIZE:
    case CONTRACT_CMD_SEARCH_EXT:
    case CONTRACT_CMD_SEARCH_FILETYPE: return {cmd_search_filter, true};
    case CONTRACT_CMD_SEARCH: return {cmd_search, false};
    case CONTRACT_CMD_RESULTS: return {cmd_results, false};
    case CONTRACT_CMD_DOWNLOAD: return {cmd_download, false};
    case CONTRACT_CMD_GET: return {cmd_get, false};
    case CONTRACT_CMD_SET_BWLIMIT:
    case CONTRACT_CMD_SET_MAXCONN:
    case CONTRACT_CMD_SET_PORT:
    case CONTRACT_CMD_SET_DIR:
    case CONTRACT_CMD_SET_NICKNAME: return {cmd_set, true};
    case CONTRACT_COMMAND_COUNT: break;
  }
  return {nullptr, false};
}

std::vector<Command> make_commands() {
  struct Row {
    const char* words;
    const char* output;
  };
#define CONTRACT_ROW(id, words, arguments, output) {words, output},
  static const Row kRows[] = {CONTRACT_COMMANDS(CONTRACT_ROW)};
#undef CONTRACT_ROW
  std::vector<Command> commands;
  for (int i = 0; i < CONTRACT_COMMAND_COUNT; ++i) {
    Serving s = serving(static_cast<contract_command>(i));
    commands.push_back({kRows[i].words, s.run, std::strncmp(kRows[i].output, "rows", 4) == 0, s.keeps_kind});
  }
  return commands;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> kCommands = make_commands();
  return kCommands;
}

// Number of leading words of the text that spell the name, or 0 if they do not.
std::size_t match_length(const char* name, const std::vector<std::string>& words) {
  std::vector<std::string> name_words;
  split_command(name, &name_words, nullptr);
  if (name_words.size() > words.size()) return 0;
  for (std::size_t i = 0; i < name_words.size(); ++i) {
    if (lower(words[i]) != name_words[i]) return 0;
  }
  return name_words.size();
}

// Whether the helper's record of download fields (listing.h) outlives the command: those that
// only read, and those that change only what the daemon's changing-fields level holds.
bool keeps_download_fields(CommandFn run) {
  static const CommandFn kKeeping[] = {cmd_status, cmd_statistics, cmd_show_dl, cmd_show_ul, cmd_show_shared,
                                       cmd_show_servers, cmd_info, cmd_filename_get, cmd_get, cmd_results,
                                       cmd_pause, cmd_resume, cmd_priority};
  for (CommandFn keeping : kKeeping) {
    if (run == keeping) return true;
  }
  return false;
}

}  // namespace

void split_command(const std::string& text, std::vector<std::string>* words,
                   std::vector<std::string>* rest) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    while (i < text.size() && (quoted || text[i] != ' ')) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        word += text[i];
      }
      ++i;
    }
    words->push_back(word);
    if (rest != nullptr) rest->push_back(i < text.size() ? text.substr(i + 1) : std::string());
  }
}

std::vector<std::string> split_links(const std::string& text) {
  std::vector<std::string> links;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool starts = lower(text.substr(i, 7)) == "ed2k://" && (i == 0 || text[i - 1] == ' ');
    if (starts && current.find_first_not_of(' ') != std::string::npos) {
      links.push_back(current);
      current.clear();
    }
    current += text[i];
  }
  if (current.find_first_not_of(' ') != std::string::npos) links.push_back(current);
  for (std::string& link : links) {
    link.erase(0, link.find_first_not_of(' '));
    link.erase(link.find_last_not_of(' ') + 1);
  }
  return links;
}

void execute(Context* ctx, const std::string& text) {
  Args args;
  const Command* command = find_command(text, &args);
  if (command == nullptr) {
    fail(ctx, kExitUsage, CONTRACT_SENTENCE_UNKNOWN_COMMAND);
    return;
  }
  ctx->rows_output = command->rows;
  bool keeps = keeps_download_fields(command->run);
  if (!keeps) forget_download_fields(ctx->download_ids);
  command->run(ctx, args);
  if (!keeps || ctx->reopened) forget_download_fields(ctx->download_ids);
}

const Command* find_command(const std::string& text, Args* args) {
  std::vector<std::string> words;
  std::vector<std::string> rest;
  split_command(text, &words, &rest);
  const Command* best = nullptr;
  std::size_t best_length = 0;
  for (const Command& command : commands()) {
    std::size_t length = match_length(command.name, words);
    if (length > best_length) {
      best = &command;
      best_length = length;
    }
  }
  if (best == nullptr) return nullptr;
  std::size_t skip = best->keeps_kind ? best_length - 1 : best_length;
  args->words.assign(words.begin() + static_cast<long>(skip), words.end());
  args->rest.assign(rest.begin() + static_cast<long>(skip), rest.end());
  args->text = rest[best_length - 1];
  return best;
}

}  // namespace ec

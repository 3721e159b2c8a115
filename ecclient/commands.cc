#include "ecclient/commands.h"

#include <cstring>

namespace ec {
namespace {

// Longer names first where one name begins another ("search reset" before "search").
const Command kCommands[] = {
    {"connect", cmd_connect, false},
    {"disconnect", cmd_disconnect, false},
    {"status", cmd_status, false},
    {"statistics", cmd_statistics, false},
    {"shutdown", cmd_shutdown, false},
    {"get", cmd_get, false},
    {"set", cmd_set, false},
    {"show dl", cmd_show_dl, true},
    {"show ul", cmd_show_ul, true},
    {"show shared", cmd_show_shared, true},
    {"show servers", cmd_show_servers, true},
    {"clear completed", cmd_clear_completed, false},
    {"info", cmd_info, false},
    {"filename get", cmd_filename_get, true},
    {"filename set", cmd_filename_set, false},
    {"add", cmd_add, false},
    {"pause", cmd_pause, false},
    {"resume", cmd_resume, false},
    {"cancel", cmd_cancel, false},
    {"priority", cmd_priority, false},
    {"delete", cmd_delete, false},
    {"server add", cmd_server_add, false},
    {"server urladd", cmd_server_urladd, false},
    {"server remove", cmd_server_remove, false},
    {"server modify", cmd_server_modify, false},
    {"search reset", cmd_search_reset, false},
    {"search avail", cmd_search_filter, false},
    {"search maxsize", cmd_search_filter, false},
    {"search minsize", cmd_search_filter, false},
    {"search ext", cmd_search_filter, false},
    {"search filetype", cmd_search_filter, false},
    {"search", cmd_search, false},
    {"results", cmd_results, true},
    {"download", cmd_download, false},
};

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
    fail(ctx, kExitUsage, "the client does not know this command");
    return;
  }
  ctx->rows_output = command->rows;
  command->run(ctx, args);
}

const Command* find_command(const std::string& text, Args* args) {
  std::vector<std::string> words;
  std::vector<std::string> rest;
  split_command(text, &words, &rest);
  const Command* best = nullptr;
  std::size_t best_length = 0;
  for (const Command& command : kCommands) {
    std::size_t length = match_length(command.name, words);
    if (length > best_length) {
      best = &command;
      best_length = length;
    }
  }
  if (best == nullptr) return nullptr;
  // The filter commands keep their own word, so that one function serves all five.
  std::size_t skip = best->run == cmd_search_filter ? 1 : best_length;
  args->words.assign(words.begin() + static_cast<long>(skip), words.end());
  args->rest.assign(rest.begin() + static_cast<long>(skip), rest.end());
  args->text = rest[best_length - 1];
  return best;
}

}  // namespace ec

/*
 * Builds the command table by joining each contract row with the one serving that the command
 * families register, then parses and runs command text. execute() finds the command whose words
 * match the most leading words of the text, sets how its output is shaped, and calls it. Around
 * the call it decides whether the record of download fields kept in the context survives.
 * commands() builds the table once and reuses it.
 */
#include "ecclient/commands.h"

#include <cstring>

#include "ecclient/listing.h"

namespace ec {
namespace {

// The serving of a contract command among the families: none, or more than one, leaves
// the command without a function (the unit tests catch it).
Serving serving(contract_command id) {
  // Starts with no function, so an id that no family serves comes back unusable.
  Serving found = {id, nullptr, false};
  int count = 0;
  for (const CommandFamily* const* family = kCommandFamilies; *family != nullptr; ++family) {
    for (std::size_t i = 0; i < (*family)->count; ++i) {
      if ((*family)->entries[i].id != id) continue;
      found = (*family)->entries[i];
      ++count;
    }
  }
  if (count != 1) found.run = nullptr;
  return found;
}

std::vector<Command> make_commands() {
  struct Row {
    const char* words;
    const char* output;
  };
// Keeps only each row's words and output kind; kRows[i] is read as the row of command i.
#define CONTRACT_ROW(id, words, arguments, output) {words, output},
  static const Row kRows[] = {CONTRACT_COMMANDS(CONTRACT_ROW)};
#undef CONTRACT_ROW
  std::vector<Command> commands;
  for (int i = 0; i < CONTRACT_COMMAND_COUNT; ++i) {
    Serving s = serving(static_cast<contract_command>(i));
    // The output counts as rows when the contract's output text begins with "rows".
    commands.push_back({s.id, kRows[i].words, s.run, std::strncmp(kRows[i].output, "rows", 4) == 0, s.keeps_kind});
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
    // Only the typed words are lowered before the comparison, not the name's.
    if (lower(words[i]) != name_words[i]) return 0;
  }
  return name_words.size();
}

// Whether the helper's record of download fields (listing.h) outlives the command: those that
// only read, and those that change only what the daemon's changing-fields level holds.
bool keeps_download_fields(contract_command id) {
  static const contract_command kKeeping[] = {
      CONTRACT_CMD_STATUS,        CONTRACT_CMD_STATISTICS,   CONTRACT_CMD_SHOW_DL,      CONTRACT_CMD_SHOW_UL,
      CONTRACT_CMD_SHOW_SHARED,   CONTRACT_CMD_SHOW_SERVERS, CONTRACT_CMD_INFO_DL,      CONTRACT_CMD_INFO_UL,
      CONTRACT_CMD_INFO_SHARED,   CONTRACT_CMD_FILENAME_GET, CONTRACT_CMD_GET,          CONTRACT_CMD_RESULTS,
      CONTRACT_CMD_PAUSE,         CONTRACT_CMD_RESUME,       CONTRACT_CMD_PRIORITY_DL,  CONTRACT_CMD_PRIORITY_SHARED};
  for (contract_command keeping : kKeeping) {
    if (id == keeping) return true;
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
    // A quote toggles whether spaces end the word; the quotes themselves are dropped. For example,
    // `info ul "a b" x` gives the words info, ul, a b and x.
    while (i < text.size() && (quoted || text[i] != ' ')) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        word += text[i];
      }
      ++i;
    }
    words->push_back(word);
    // rest[k] holds the raw text after word k's following space, quotes kept. In the example
    // above, rest[1] is `"a b" x`.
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
  bool keeps = keeps_download_fields(command->id);
  // Cleared before the run as well, so a command that does not keep the record starts without an
  // earlier one.
  if (!keeps) forget_download_fields(ctx->download_ids);
  command->run(ctx, args);
  // A reopened connection also drops the record, even for a command that keeps it.
  if (!keeps || ctx->reopened) forget_download_fields(ctx->download_ids);
}

const Command* find_command(const std::string& text, Args* args) {
  std::vector<std::string> words;
  std::vector<std::string> rest;
  split_command(text, &words, &rest);
  const Command* best = nullptr;
  std::size_t best_length = 0;
  for (const Command& command : commands()) {
    if (command.run == nullptr) continue;  // served by no family (or two): unknown
    std::size_t length = match_length(command.name, words);
    // The longest match wins, and on a tie the earlier command stays. Because a match needs at
    // least one word, best_length is at least 1 here.
    if (length > best_length) {
      best = &command;
      best_length = length;
    }
  }
  if (best == nullptr) return nullptr;
  // For a command that keeps its kind, such as info ul, the last command word stays in args. The
  // args then start with "ul".
  std::size_t skip = best->keeps_kind ? best_length - 1 : best_length;
  args->words.assign(words.begin() + static_cast<long>(skip), words.end());
  args->rest.assign(rest.begin() + static_cast<long>(skip), rest.end());
  // args->text is the raw text after the command's last word.
  args->text = rest[best_length - 1];
  return best;
}

}  // namespace ec

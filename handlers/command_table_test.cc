// The command table: the commands taskrun accepts, each a single plain word with a handler,
// exactly those that the command reference describes.
#include "handlers/command_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "executor/tokenizer.h"

namespace {

TEST(CommandTableTest, NamesAreUniqueSinglePlainWords) {
  const Command* table = command_table();
  ASSERT_GT(command_count(), 0u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < command_count(); ++i) {
    const std::string name = table[i].name;
    tokenizer_clear();
    EXPECT_EQ(tokenize(name.c_str()), 0) << name;
    EXPECT_EQ(tokenizer_word_count(), 1) << name;
    EXPECT_EQ(tokenizer_word(0), name);
    tokenizer_clear();
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.rfind("amule_", 0), 0u) << name;
    EXPECT_NE(table[i].handler, nullptr) << name;
  }
  EXPECT_EQ(dispatch_in("amule_bogus|js 0", table, command_count()), kStatusNotFound);
}

// The commands the command reference (docs/commands.md, "Command reference") describes: each
// name in backquotes in the first cell of one of its tables.
std::set<std::string> published_commands() {
  std::ifstream doc(COMMAND_REFERENCE);
  std::set<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Command reference";
    if (!inside || line.rfind("|", 0) != 0) continue;
    std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t at = cell.find("`amule_"); at != std::string::npos; at = cell.find("`amule_", at + 1)) {
      std::size_t end = cell.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", at + 1);
      names.insert(cell.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    }
  }
  return names;
}

// What pages and scripts send, as the command reference publishes it: a command dropped,
// renamed or added without its description fails here.
TEST(CommandTableTest, AcceptsExactlyThePublishedCommands) {
  const std::set<std::string> published = published_commands();
  ASSERT_GE(published.size(), 40u) << "the command reference was not read: " << COMMAND_REFERENCE;
  std::set<std::string> names;
  for (std::size_t i = 0; i < command_count(); ++i) names.insert(command_table()[i].name);
  EXPECT_EQ(names, published);
  EXPECT_EQ(command_count(), published.size()) << "a name listed twice";
}

}  // namespace

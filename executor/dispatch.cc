// Dispatch: the command text (everything before the last "|") is split into words, and
// the first word picks the command table entry whose handler runs.
#include "executor/dispatch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "executor/tokenizer.h"

namespace {

const char* const kStatusMessages[] = {"OK", "Command not found", "Execute error", "The setting is not correct"};

// The table dispatch() uses (dispatch_use).
const Command* g_table = nullptr;
std::size_t g_table_count = 0;

// Every word array handed to a handler, kept until the process ends (never destroyed).
std::vector<char**>& handler_words() {
  static auto* arrays = new std::vector<char**>;
  return *arrays;
}

char* copy_string(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// A handler's word array: room for kWordLimit words, copied from the tokenizer's list.
// It is never released, so a handler may keep or change the words.
char** copy_words(int count) {
  char** words = static_cast<char**>(std::calloc(kWordLimit, sizeof(char*)));
  if (words == nullptr) return nullptr;
  handler_words().push_back(words);
  for (int i = 0; i < count; ++i) {
    words[i] = copy_string(tokenizer_word(i));
    if (words[i] == nullptr) return nullptr;
  }
  return words;
}

const Command* find_command(const char* name, const Command* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(name, table[i].name) == 0) return &table[i];
  }
  return nullptr;
}

}  // namespace

const char* status_message(int code) {
  if (code < kStatusOk || code > kStatusBadSetting) return kStatusMessages[kStatusExecError];
  return kStatusMessages[code];
}

int dispatch_in(const char* request_line, const Command* table, std::size_t count) {
  char* text = copy_string(request_line);
  if (text == nullptr) return kStatusExecError;
  char* bar = std::strrchr(text, '|');
  if (bar != nullptr) *bar = '\0';
  int rejected = tokenize(text);
  std::free(text);
  if (rejected != 0) {
    tokenizer_clear();
    return kStatusExecError;
  }
  int word_count = tokenizer_word_count();
  char** words = copy_words(word_count);
  tokenizer_clear();
  if (words == nullptr) return kStatusExecError;
  const Command* command = find_command(words[0], table, count);
  if (command == nullptr) return kStatusNotFound;
  return command->handler(word_count, words);
}

void dispatch_use(const Command* table, std::size_t count) {
  g_table = table;
  g_table_count = table == nullptr ? 0 : count;
}

int dispatch(const char* request_line) { return dispatch_in(request_line, g_table, g_table_count); }

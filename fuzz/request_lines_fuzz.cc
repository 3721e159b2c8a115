// Request lines in service mode: the input is the executor's standard input. It is fed to
// the real service loop, tokenizer and dispatch, through a table with the real command
// table's names whose handlers are stand-ins: they start nothing, check that dispatch chose
// the entry of the command named, and record the words they were given. The document that
// results must parse, and must hold exactly the indices that the input's request lines name.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The executor's dispatch is compiled into this file so that the word arrays it keeps
// until the process ends can be released between inputs.
#include "executor/dispatch.cc"
#include "executor/request_intake.h"
#include "executor/result_document.h"
#include "executor/tokenizer.h"
#include "fuzz/json_check.h"
#include "handlers/command_table.h"

namespace {

[[noreturn]] void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "request line check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void release_handler_words() {
  for (char** words : handler_words()) {
    for (int i = 0; i < kWordLimit; ++i) std::free(words[i]);
    std::free(words);
  }
  handler_words().clear();
}

// The index a line names after its first "|js": one blank-delimited token is skipped,
// then a decimal integer in int range is read. Written apart from the executor's reader.
bool expected_index(const std::string& line, int* index) {
  std::size_t p = line.find("|js");
  if (p == std::string::npos) return false;
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (p < line.size() && !blank(line[p])) ++p;
  while (p < line.size() && blank(line[p])) ++p;
  bool negative = false;
  if (p < line.size() && (line[p] == '+' || line[p] == '-')) negative = line[p++] == '-';
  long long value = 0;
  std::size_t start = p;
  for (; p < line.size() && line[p] >= '0' && line[p] <= '9'; ++p) {
    value = value * 10 + (line[p] - '0');
    if (value > 1LL << 40) return false;  // out of range either way
  }
  if (p == start) return false;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  *index = static_cast<int>(value);
  return true;
}

// The indices under which requests must have run, read from the input's lines.
std::set<int> expected_indices(const uint8_t* data, size_t size) {
  std::set<int> indices;
  int index = 0;
  std::string all(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    end = end == std::string::npos ? all.size() : end + 1;
    std::string line = all.substr(start, end - start);
    line = line.substr(0, line.find('\0'));  // the loop sees each line as a C string
    start = end;
    if (line.find("|js") == std::string::npos) continue;
    expected_index(line, &index);
    indices.insert(index);
  }
  return indices;
}

void check_document(const std::string& text, const std::set<int>& indices) {
  jcheck::Value doc;
  std::string error;
  if (!jcheck::parse(text, &doc, &error)) die("document is not JSON", error + "\n" + text);
  if (doc.members.size() != indices.size() * 3) die("member count", text);
  for (int index : indices) {
    std::string n = std::to_string(index);
    const jcheck::Value* records = jcheck::member(doc, "qvshdata" + n);
    const jcheck::Value* code = jcheck::member(doc, "errno" + n);
    const jcheck::Value* message = jcheck::member(doc, "errmsg" + n);
    if (!records || records->kind != jcheck::kArray || !code || !message) die("keys of index", n + "\n" + text);
    int value = std::atoi(code->text.c_str());
    if (code->kind != jcheck::kNumber || value < 0 || value > 3 || message->text != status_message(value)) {
      die("status of index", n + "\n" + text);
    }
  }
}

// Every stand-in comes here with the index of its table entry: the words must be what
// dispatch promises.
int fake_handler(int count, char** words, std::size_t entry) {
  if (count < 1 || count > kWordLimit) die("word count", std::to_string(count));
  const Command* command = find_command(words[0], command_table(), command_count());
  if (command != &command_table()[entry]) die("entry for word 0", words[0]);
  result_begin_record();
  for (int i = 0; i < count && i < 12; ++i) {
    if (words[i] == nullptr) die("missing word", std::to_string(i));
    result_add_string(("word " + std::to_string(i)).c_str(), words[i]);
  }
  result_end_record();
  return count % 4;
}

// Stand-in I serves entry I of the command table.
constexpr std::size_t kMostCommands = 128;

template <std::size_t I>
int stand_in(int count, char** words) {
  return fake_handler(count, words, I);
}

template <std::size_t... I>
constexpr std::array<CommandHandler, sizeof...(I)> stand_ins(std::index_sequence<I...>) {
  return {stand_in<I>...};
}

// The command table with every handler replaced by its stand-in.
std::vector<Command> stand_in_table() {
  static constexpr auto kStandIns = stand_ins(std::make_index_sequence<kMostCommands>{});
  if (command_count() > kStandIns.size()) die("more commands than stand-ins", std::to_string(command_count()));
  std::vector<Command> table;
  for (std::size_t i = 0; i < command_count(); ++i) table.push_back({command_table()[i].name, kStandIns[i]});
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<Command> table = stand_in_table();
  dispatch_use(table.data(), table.size());
  result_reset();
  std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (input == nullptr) return 0;
  run_service_mode(input);
  std::fclose(input);
  check_document(result_serialize(), expected_indices(data, size));
  release_handler_words();
  return 0;
}

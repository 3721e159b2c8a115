// The command tokenizer against a second reading of its rules, written apart from it:
// blanks (space, tab, line feed, carriage return) separate; a double quote opens a
// quoted word that ends at the first later quote not directly after a backslash, failing
// that at the last later quote directly after one, and with no later quote at all is
// skipped like a blank; values are kept byte for byte; at most 1000 words are kept; only
// the first 8192 characters are looked at; a text with no word or a quoted first word is
// rejected. Two texts in a row check that nothing of the first reaches the second.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "executor/tokenizer.h"

namespace {

struct Reading {
  std::vector<std::string> words;
  bool rejected;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position of the quote that closes the word opened at `open`, or npos.
std::size_t close_of(const std::string& t, std::size_t open) {
  std::vector<std::size_t> plain_quotes, escaped_quotes;
  for (std::size_t i = open + 1; i < t.size(); ++i) {
    if (t[i] != '"') continue;
    (t[i - 1] == '\\' ? escaped_quotes : plain_quotes).push_back(i);
  }
  if (!plain_quotes.empty()) return plain_quotes.front();
  if (!escaped_quotes.empty()) return escaped_quotes.back();
  return std::string::npos;
}

Reading read_words(std::string t) {
  t = t.substr(0, t.find('\0'));
  if (t.size() > kTextLimit) t.resize(kTextLimit);
  Reading r{{}, true};
  bool any = false;
  auto keep = [&r](const std::string& w) { if (r.words.size() < 1000) r.words.push_back(w); };
  std::size_t i = 0;
  while (i < t.size()) {
    if (blank(t[i])) { ++i; continue; }
    if (t[i] == '"') {
      std::size_t close = close_of(t, i);
      if (close == std::string::npos) { ++i; continue; }
      if (!any) r.rejected = true;
      any = true;
      keep(t.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && !blank(t[j]) && t[j] != '"') ++j;
    if (!any) r.rejected = false;
    any = true;
    keep(t.substr(i, j - i));
    i = j;
  }
  if (!any) r.rejected = true;
  return r;
}

void check(const std::string& text) {
  Reading want = read_words(text);
  int rc = tokenize(text.c_str());
  if ((rc != 0) != want.rejected || tokenizer_word_count() != static_cast<int>(want.words.size())) {
    std::fprintf(stderr, "tokenizer: rc %d (want %s), %d words (want %zu)\n", rc,
                 want.rejected ? "rejected" : "accepted", tokenizer_word_count(), want.words.size());
    std::abort();
  }
  for (std::size_t i = 0; i < want.words.size(); ++i) {
    if (want.words[i] != tokenizer_word(static_cast<int>(i))) {
      std::fprintf(stderr, "tokenizer: word %zu is [%s], want [%s]\n", i, tokenizer_word(static_cast<int>(i)),
                   want.words[i].c_str());
      std::abort();
    }
  }
  tokenizer_clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string first = in.ConsumeRandomLengthString(size);
  std::string second = in.ConsumeRemainingBytesAsString();
  check(first);
  check(second);
  return 0;
}

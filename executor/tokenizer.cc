// The tokenizer: blanks separate words, double quotes group them, nothing is unescaped.
//
// A quoted word ends at the first double quote that does not directly follow a backslash;
// failing that, at the last one that does; with no double quote after the opening one
// the opening quote is skipped like a blank. Every text is read from its own first
// character and only its first kTextLimit characters are looked at.
#include "executor/tokenizer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_words;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void append_word(const char* begin, std::size_t length) {
  if (g_words.size() >= static_cast<std::size_t>(kWordLimit)) return;
  g_words.emplace_back(begin, length);
}

// Where the quoted word opened at text[open] closes, or `end` when it cannot close.
std::size_t closing_quote(const char* text, std::size_t open, std::size_t end) {
  std::size_t last_escaped = end;
  for (std::size_t i = open + 1; i < end; ++i) {
    if (text[i] != '"') continue;
    if (text[i - 1] != '\\') return i;
    last_escaped = i;
  }
  return last_escaped;
}

// Scans the plain word starting at text[start]; returns the position after it.
std::size_t scan_plain(const char* text, std::size_t start, std::size_t end) {
  std::size_t stop = start;
  while (stop < end && !is_blank(text[stop]) && text[stop] != '"') ++stop;
  append_word(text + start, stop - start);
  return stop;
}

}  // namespace

int tokenize(const char* text) {
  const std::size_t end = strnlen(text, kTextLimit);
  bool found_word = false;
  bool first_quoted = false;
  std::size_t pos = 0;
  while (pos < end) {
    if (is_blank(text[pos])) {
      ++pos;
    } else if (text[pos] != '"') {
      found_word = true;
      pos = scan_plain(text, pos, end);
    } else {
      std::size_t close = closing_quote(text, pos, end);
      if (close == end) {
        ++pos;
        continue;
      }
      if (!found_word) first_quoted = true;
      found_word = true;
      append_word(text + pos + 1, close - pos - 1);
      pos = close + 1;
    }
  }
  return found_word && !first_quoted ? 0 : 1;
}

int tokenizer_word_count() { return static_cast<int>(g_words.size()); }

const char* tokenizer_word(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= g_words.size()) return nullptr;
  return g_words[static_cast<std::size_t>(i)].c_str();
}

void tokenizer_clear() {
  g_words.clear();
}

/*
 * Runs the tokenizer over a table of texts and checks two things for each one: whether it is
 * accepted, and, for accepted texts only, which words come back through the count and index
 * accessors. The word list is shared by the whole process and tokenize only appends to it, so
 * every test clears it before each text and again at its end. Two smaller tests check that
 * clearing removes whatever an earlier text appended, and that words from several calls pile up
 * until a clear.
 */
#include "executor/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Reads the list back in index order, so it returns every word appended since the last clear, not
// only the last text's words.
Words current_words() {
  Words words;
  for (int i = 0; i < tokenizer_word_count(); ++i) words.emplace_back(tokenizer_word(i));
  return words;
}

struct TokenizeCase {
  std::string text;
  bool accepted;
  // Rejected texts are not compared because they can still append words: "\"amule_status\" x y"
  // appends all three words and returns 1.
  Words words;  // checked for accepted texts only
};

Words numbered_words(const std::string& prefix, int count) {
  Words words;
  for (int i = 0; i < count; ++i) words.push_back(prefix + std::to_string(i));
  return words;
}

std::string joined(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(TokenizerTest, Table) {
  // With a blank and "bc" appended this makes 8193 characters, of which only 8192 are looked at:
  // the 8190 a's, the blank and "b".
  const std::string long_word(8190, 'a');
  // The closing quote lands at index 8192, just past the limit, so no closing quote is seen. The
  // opening quote is then skipped like a blank, and the x's come back as one plain word.
  const std::string quoted_past_limit = "cmd \"" + std::string(8187, 'x') + "\"";
  // Here the closing quote sits at index 8191, the last character looked at, so the quoted word
  // closes and " tail" is never read.
  const std::string quoted_at_limit = "cmd \"" + std::string(8186, 'x') + "\" tail";
  const TokenizeCase cases[] = {
      // Blanks: space, tab, line feed, carriage return; nothing else.
      {"amule_status", true, {"amule_status"}},
      {"amule_set_nickname \"my name\"", true, {"amule_set_nickname", "my name"}},
      {"amule_get   nickname", true, {"amule_get", "nickname"}},
      {"amule_get\tnickname", true, {"amule_get", "nickname"}},
      {"amule_get\nnickname", true, {"amule_get", "nickname"}},
      {"amule_get\r\nnickname\n", true, {"amule_get", "nickname"}},
      {"  \t amule_status", true, {"amule_status"}},
      {"a\vb c\fd", true, {"a\vb", "c\fd"}},
      // Word material: backslashes, single quotes, "|", high bytes.
      {"a\\b", true, {"a\\b"}},
      {"a\\ b", true, {"a\\", "b"}},
      {"it's a|b \xc3\xa9\x80", true, {"it's", "a|b", "\xc3\xa9\x80"}},
      // Quoted words keep their bytes; quotes glue to plain parts without blanks.
      {"ab\"gh ij\"kl", true, {"ab", "gh ij", "kl"}},
      {"cmd \"\"", true, {"cmd", ""}},
      {"cmd \"a\\\"b\"", true, {"cmd", "a\\\"b"}},
      {"cmd \"a\\\" b\" c", true, {"cmd", "a\\\" b", "c"}},
      {"cmd \"line\nbreak\ttab\"", true, {"cmd", "line\nbreak\ttab"}},
      {"cmd \"x\" \"y\"", true, {"cmd", "x", "y"}},
      // Only backslash-quotes after the opening quote: the word ends at the last one.
      {"cmd \"a\\\"b c", true, {"cmd", "a\\", "b", "c"}},
      {"cmd \"x\\\"y\\\"z w", true, {"cmd", "x\\\"y\\", "z", "w"}},
      {"cmd \"a\\\\\"b", true, {"cmd", "a\\\\", "b"}},
      // No quote after the opening one: it is skipped like a blank.
      {"cmd \"abc def", true, {"cmd", "abc", "def"}},
      {"ab\"cd", true, {"ab", "cd"}},
      {"cmd \"", true, {"cmd"}},
      {"\"amule_status", true, {"amule_status"}},
      // Rejected: no word, or a quoted first word.
      {"", false, {}},
      {" \t\r\n ", false, {}},
      {"\"", false, {}},
      {"\" \"", false, {}},
      {"\"\"", false, {}},
      {"\"amule_status\" x y", false, {}},
      {"  \"q\"plain", false, {}},
      // Limits: 1000 words kept, 8192 characters looked at.
      {joined(numbered_words("w", 1005)), true, numbered_words("w", 1000)},
      {long_word + " bc", true, {long_word, "b"}},
      {quoted_past_limit, true, {"cmd", std::string(8187, 'x')}},
      {quoted_at_limit, true, {"cmd", std::string(8186, 'x')}},
      {std::string(8192, ' ') + "amule_status", false, {}},
  };
  for (const TokenizeCase& c : cases) {
    // The label is cut to 60 characters so that the long limit cases do not flood the failure
    // output.
    const std::string label = c.text.substr(0, 60);
    // Clearing first matters because tokenize appends to the list.
    tokenizer_clear();
    int result = tokenize(c.text.c_str());
    EXPECT_EQ(result == 0, c.accepted) << label;
    if (c.accepted) {
      EXPECT_EQ(current_words(), c.words) << label;
    }
  }
  tokenizer_clear();
}

TEST(TokenizerTest, RejectedTextLeavesNothingForTheNextText) {
  // The first call's result is not checked: the open-quote text is in fact accepted, since its
  // lone quote is skipped. Only the clear that follows it is under test.
  const char* rejected[] = {"\"quoted\" first words", "\"open quote then words", "   "};
  for (const char* text : rejected) {
    tokenizer_clear();
    tokenize(text);
    tokenizer_clear();
    EXPECT_EQ(tokenize("amule_get nickname"), 0) << text;
    EXPECT_EQ(current_words(), (Words{"amule_get", "nickname"})) << text;
  }
  tokenizer_clear();
}

TEST(TokenizerTest, ListGrowsUntilCleared) {
  tokenizer_clear();
  // "a" and then "b c" leave three words in the list, and after a clear index 0 is out of range,
  // so it returns null.
  EXPECT_EQ(tokenize("a"), 0);
  EXPECT_EQ(tokenize("b c"), 0);
  EXPECT_EQ(current_words(), (Words{"a", "b", "c"}));
  tokenizer_clear();
  EXPECT_EQ(tokenizer_word_count(), 0);
  EXPECT_EQ(tokenizer_word(0), nullptr);
}

}  // namespace

// Splits one command text into words: blanks separate, double quotes group.
// The list is process-wide; tokenize() appends to it, so clear it between texts.
#pragma once

#include <cstddef>

inline constexpr int kWordLimit = 1000;        // words kept; later ones are dropped
inline constexpr std::size_t kTextLimit = 8192;  // characters of a text looked at

// 0 when the text is accepted, non-zero when rejected (no word, or a quoted first word).
int tokenize(const char* text);
int tokenizer_word_count();
// Word i (0 <= i < count), NUL-terminated; valid until tokenizer_clear().
const char* tokenizer_word(int i);
void tokenizer_clear();

/*
 * Small ASCII text helpers: lowering case in place, parsing bounded decimal numbers, and trimming
 * blank characters from a pointer-and-size span.
 */
#include <string.h>

#include "base/base.h"

void base_ascii_lower(char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] - 'A' + 'a');
  }
}

int base_parse_whole(const char* text, size_t size, size_t most_digits, uint64_t min, uint64_t max,
                     uint64_t* value) {
  // The largest 19-digit value, 9999999999999999999, stays below 2^64, about 1.8e19.
  if (size == 0 || size > most_digits || size > 19) return 0;  // 19 digits cannot overflow
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (uint64_t)(text[i] - '0');
  }
  if (v < min || v > max) return 0;
  *value = v;
  return 1;
}

// '\0' is excluded because strchr would find the set's terminator.
static int is_in(char c, const char* set) { return c != '\0' && strchr(set, c) != NULL; }

void base_trim(const char** text, size_t* size, const char* blanks) {
  if (blanks == NULL) blanks = BASE_BLANKS;
  while (*size > 0 && is_in(**text, blanks)) ++*text, --*size;
  while (*size > 0 && is_in((*text)[*size - 1], blanks)) --*size;
}

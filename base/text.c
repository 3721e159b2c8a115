#include <string.h>

#include "base/base.h"

void base_ascii_lower(char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] - 'A' + 'a');
  }
}

static int is_in(char c, const char* set) { return c != '\0' && strchr(set, c) != NULL; }

void base_trim(const char** text, size_t* size, const char* blanks) {
  if (blanks == NULL) blanks = BASE_BLANKS;
  while (*size > 0 && is_in(**text, blanks)) ++*text, --*size;
  while (*size > 0 && is_in((*text)[*size - 1], blanks)) --*size;
}

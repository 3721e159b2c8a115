// Text helpers of the simulated daemon: word splitting, numbers and formatting.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

// Splits command text into words and turns numbers into text for the other sources. Only the space
// character separates words, so a tab stays inside a word. Numbers are parsed strictly within a
// caller's range, and percentages and ordinals are formatted for the listings.
std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

// Each pass skips blanks and then one word. For example, "set  dir /a b" with skip 2 gives "/a b".
// Fewer words than skip give "".
std::string text_after_words(const std::string& text, size_t skip) {
  size_t pos = 0;
  for (size_t i = 0; i < skip; ++i) {
    pos = text.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return std::string();
    pos = text.find(' ', pos);
    if (pos == std::string::npos) return std::string();
  }
  pos = text.find_first_not_of(' ', pos);
  return pos == std::string::npos ? std::string() : text.substr(pos);
}

bool parse_int(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  // At most 19 characters including a leading minus, so the digit loop stays below the int64
  // limit. "+5", " 5" and "-" are refused, and *out is written only on success.
  if (text.empty() || text.size() > 19) return false;
  size_t i = (text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');  // 19 digits at most: no overflow below 9.2e18
  }
  if (text[0] == '-') value = -value;
  if (value < lo || value > hi) return false;
  *out = value;
  return true;
}

bool has_control_char(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string to_str(int64_t value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%" PRId64, value);
  return buf;
}

std::string ordinal(size_t n) {
  const char* suffix = "th";
  // Numbers ending in 11 to 13 keep "th": 112 gives "112th", 21 gives "21st" and 102 gives
  // "102nd".
  if (n % 100 < 11 || n % 100 > 13) {
    suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  }
  return to_str((int64_t)n) + suffix;
}

std::string shown_hash(const std::string& hash) { return base::lower(hash); }

std::string fmt_speed(int64_t bytes_per_s) { return to_str(bytes_per_s < 0 ? 0 : bytes_per_s); }

std::string fmt_ratio(int64_t done, int64_t size) {
  char buf[32];
  // A size of 0 is shown as "100.0%".
  double ratio = size > 0 ? 100.0 * (double)done / (double)size : 100.0;
  // Without the cap, 9999 of 10000 is 99.99, which "%.1f" would round up to "100.0%".
  if (done < size && ratio > 99.9) ratio = 99.9;  // never show 100% before the end
  snprintf(buf, sizeof buf, "%.1f%%", ratio);
  return buf;
}

}  // namespace sim

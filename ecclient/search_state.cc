/*
 * Checks and parses the five search filter values that the command executor leaves in state files.
 * It also reads and writes those files through checked_file with a 64 KiB cap, and keeps this
 * client's result numbering as newline-separated hashes. check_filter tests one value by itself.
 * parse_filters runs check_filter over all five values before it fills SearchFilters, then refuses
 * a smallest size above the largest. Sizes go through parse_size, which caps them at 2^50 bytes so
 * that multiplying by a unit never overflows. number_results appends hashes it has not seen, and
 * format_index and parse_index turn that list into file text and back.
 */
#include "ecclient/search_state.h"

#include <algorithm>

#include "base/base.h"
#include "checkedfile/checked_file.h"

namespace ec {
namespace {

// Passed as the read limit, so a larger state file makes read_state_file fail.
constexpr std::size_t kMaxStateFile = 64 * 1024;
// Checked against the bare number and again against the number times its unit, so no product can
// pass 2^50 or wrap a 64-bit value.
constexpr std::uint64_t kMaxSize = 1ull << 50;  // sizes above a petabyte are refused

using base::lower;
using base::trim;

bool parse_count(const std::string& text, std::uint64_t max, std::uint64_t* value) {
  return base_parse_whole(text.data(), text.size(), 16, 0, max, value) == 1;
}

// Matching ignores case because the text is lowered before each comparison. "any" maps to the
// empty type, which means no type filter.
bool parse_file_type(const std::string& text, std::string* out) {
  static const char* const kTypes[][2] = {
      {"any", ""},       {"audio", "Audio"}, {"video", "Video"},   {"image", "Image"},
      {"picture", "Image"}, {"doc", "Doc"},  {"document", "Doc"},  {"pro", "Pro"},
      {"program", "Pro"}, {"arc", "Arc"},    {"archive", "Arc"},   {"iso", "Iso"},
      {"cdimage", "Iso"}};
  for (const auto& type : kTypes) {
    if (lower(text) == type[0]) {
      *out = type[1];
      return true;
    }
  }
  return false;
}

// One leading dot is dropped, then 1 to 16 ASCII letters or digits must remain. For example ".mp3"
// gives "mp3", while "../x" leaves "./x" and is refused at the '.'.
bool parse_ext(const std::string& text, std::string* out) {
  std::string ext = !text.empty() && text[0] == '.' ? text.substr(1) : text;
  if (ext.empty() || ext.size() > 16) return false;
  for (char c : ext) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  *out = ext;
  return true;
}

}  // namespace

int read_state_file(const char* path, std::string* content) {
  // Any negative result from checked_file becomes -1, and everything else becomes 0.
  return checked_file::read_state_file(path, content, kMaxStateFile) < 0 ? -1 : 0;
}

int write_state_file(const char* path, const std::string& content) {
  return checked_file::write_state_file(path, content, 0644, false) == 0 ? 0 : -1;
}

// After trimming and lowering, the leading digits are the number and the rest must be exactly a
// unit. For example "700MB" gives 700 and "mb", which yields 700 << 20. "5 MB" keeps " mb" as its
// unit and is refused.
bool parse_size(const std::string& text, std::uint64_t* bytes) {
  std::string t = lower(trim(text));
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  std::string unit = t.substr(digits);
  std::uint64_t multiplier = unit.empty() || unit == "b" ? 1
                             : unit == "k" || unit == "kb" ? 1ull << 10
                             : unit == "m" || unit == "mb" ? 1ull << 20
                             : unit == "g" || unit == "gb" ? 1ull << 30 : 0;
  std::uint64_t value = 0;
  if (multiplier == 0 || !parse_count(t.substr(0, digits), kMaxSize, &value)) return false;
  // For "1048577G": 2^50 / 2^30 = 1048576, and 1048577 is larger, so the text is refused before it
  // is multiplied.
  if (value > kMaxSize / multiplier) return false;
  *bytes = value * multiplier;
  return true;
}

std::string filter_rule(const std::string& name) {
  if (name == "avail") return "the availability filter takes a number of sources from 0 to 1000000";
  if (name == "maxsize") return "the largest size filter takes a size in bytes, optionally with k, M or G (0 = no limit)";
  if (name == "minsize") return "the smallest size filter takes a size in bytes, optionally with k, M or G (0 = no limit)";
  if (name == "ext") return "the extension filter takes letters and digits only";
  // Every name not matched above, "filetype" included, gets the file type sentence.
  return "the file type filter takes Any, Audio, Video, Image, Doc, Pro, Arc or Iso";
}

std::string without_zero_size(const std::string& name, const std::string& text) {
  // Starts at 1 so that text parse_size refuses is never taken for zero and is returned unchanged.
  std::uint64_t bytes = 1;
  if ((name == "maxsize" || name == "minsize") && parse_size(text, &bytes) && bytes == 0) return "";
  return text;
}

// The value is trimmed first. Empty text passes for every name, while a non-empty value under an
// unknown name always fails. The parsed value is thrown away, because only validity is checked
// here.
int check_filter(const std::string& name, const std::string& value, std::string* error) {
  std::string v = trim(value);
  std::uint64_t number = 0;
  std::string text;
  bool ok = v.empty() || (name == "avail" && parse_count(v, 1000000, &number)) ||
            ((name == "maxsize" || name == "minsize") && parse_size(v, &number)) ||
            (name == "ext" && parse_ext(v, &text)) ||
            (name == "filetype" && parse_file_type(v, &text));
  if (ok) return 0;
  *error = "the " + name + " filter '" + v + "' is not valid";
  return -1;
}

int parse_filters(const std::string& avail, const std::string& max_size,
                  const std::string& min_size, const std::string& ext,
                  const std::string& file_type, SearchFilters* out, std::string* error) {
  // All five are checked before anything is written to out, so an invalid filter leaves out
  // untouched, and the error names the first filter that failed.
  if (check_filter("avail", avail, error) != 0 || check_filter("maxsize", max_size, error) != 0 ||
      check_filter("minsize", min_size, error) != 0 || check_filter("ext", ext, error) != 0 ||
      check_filter("filetype", file_type, error) != 0) {
    return -1;
  }
  out->has_avail = parse_count(trim(avail), 1000000, &out->avail);
  // The non-empty test keeps an empty file meaning no limit rather than a limit of zero bytes.
  out->has_max = parse_size(max_size, &out->max_size) && !trim(max_size).empty();
  out->has_min = parse_size(min_size, &out->min_size) && !trim(min_size).empty();
  // ext and file_type are written only when their text is non-empty, so otherwise they keep
  // whatever out already held.
  if (!trim(ext).empty()) parse_ext(trim(ext), &out->ext);
  if (!trim(file_type).empty()) parse_file_type(trim(file_type), &out->file_type);
  // This runs after out has been filled, so a crossed pair still returns -1 with every field set.
  if (out->has_min && out->has_max && out->min_size > out->max_size) {
    *error = "the minimum size is larger than the maximum size";
    return -1;
  }
  return 0;
}

// Linear search for each hash. A hash already listed keeps its position, and a duplicate within
// hashes is appended only once.
void number_results(std::vector<std::string>* index, const std::vector<std::string>& hashes) {
  for (const std::string& hash : hashes) {
    if (std::find(index->begin(), index->end(), hash) == index->end()) index->push_back(hash);
  }
}

std::vector<std::string> parse_index(const std::string& content) {
  std::vector<std::string> index;
  std::string::size_type start = 0;
  // Stops once start reaches the end, so a final newline adds no empty entry. An empty line
  // between two others does become an empty entry.
  while (start < content.size()) {
    std::string::size_type end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    index.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return index;
}

std::string format_index(const std::vector<std::string>& index) {
  std::string content;
  // Every hash, the last included, ends with a newline, which is why parse_index(format_index(x))
  // gives back x.
  for (const std::string& hash : index) content += hash + "\n";
  return content;
}

}  // namespace ec

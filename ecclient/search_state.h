// The search state shared with the command executor: keywords and filters that it writes
// into state files (read here under a shared fcntl lock), and this client's own numbering
// of the results, kept so that "download N" in a later run finds the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ec {

// Whole content of a state file under a shared whole-file lock. A missing file reads as
// empty. Returns 0, or -1 when it exists but cannot be read (or passes 64 KiB) or cannot
// be trusted, or its lock is not granted in time (checkedfile/checked_file.h).
int read_state_file(const char* path, std::string* content);
// Replaces the content under an exclusive whole-file lock (same checks). Returns 0 or -1.
int write_state_file(const char* path, const std::string& content);

struct SearchFilters {
  bool has_avail = false;
  std::uint64_t avail = 0;
  bool has_min = false;
  std::uint64_t min_size = 0;
  bool has_max = false;
  std::uint64_t max_size = 0;
  std::string ext;        // without a leading dot
  std::string file_type;  // "", "Audio", "Video", "Image", "Doc", "Pro", "Arc", "Iso"
};

// Each argument is a filter file's content; empty means no filter. Returns 0, or -1 with
// a sentence naming the filter that is not valid.
int parse_filters(const std::string& avail, const std::string& max_size,
                  const std::string& min_size, const std::string& ext,
                  const std::string& file_type, SearchFilters* out, std::string* error);
// One filter value, as "search avail|maxsize|minsize|ext|filetype VALUE" checks it.
int check_filter(const std::string& name, const std::string& value, std::string* error);
// What a filter takes, for the line that refuses a value (which is never repeated): the
// same words in every client.
std::string filter_rule(const std::string& name);
// A size filter of 0 means no limit, as an empty one does: "" then, else the text.
std::string without_zero_size(const std::string& name, const std::string& text);
// The line that refuses a search whose smallest size is above its largest.
inline constexpr char kSizesCrossed[] = "the smallest size is larger than the largest size";
// "700", "700k", "700MB", "1G": bytes (binary units). Returns false if not a size.
bool parse_size(const std::string& text, std::uint64_t* bytes);

// Numbering: serial number n (from 1) is line n of the index. Hashes not yet numbered are
// appended in the order given; numbers once given stay.
void number_results(std::vector<std::string>* index, const std::vector<std::string>& hashes);
std::vector<std::string> parse_index(const std::string& content);
std::string format_index(const std::vector<std::string>& index);

}  // namespace ec

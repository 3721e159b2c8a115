// search reset, search avail|maxsize|minsize|ext|filetype, search local|global|kad,
// results, download.
#include "appliance_paths.h"
#include "ecclient/commands.h"
#include "ecclient/listing.h"
#include "ecclient/search_state.h"

namespace ec {
namespace {

// The five filter state files, in the same order as kFilterNames. load_search pairs the two arrays
// by index and hands texts[0..4] to parse_filters by position (avail, maxsize, minsize, ext,
// filetype), so reordering either array mismatches names, files and parser arguments.
const char* const kFilterFiles[] = {paths::kSearchAvail, paths::kSearchMaxsize, paths::kSearchMinsize,
                                    paths::kSearchExt, paths::kSearchFiletype};

const char* const kFilterNames[] = {"avail", "maxsize", "minsize", "ext", "filetype"};
// Upper bound for both ends of a cmd_results range, and the default last number, so "results" with
// no range lists every numbered result up to this count.
constexpr std::uint64_t kMaxResult = 1000000;  // result numbers, as in every client

// Keywords and filters from the state files. Returns kExitOk or fails the run.
int load_search(Context* ctx, std::string* keywords, SearchFilters* filters) {
  // One text per filter file, indexed like kFilterFiles and kFilterNames.
  std::string texts[5];
  std::string error;
  for (int i = 0; i < 5; ++i) {
    if (read_state_file(kFilterFiles[i], &texts[i]) != 0) {
      return fail(ctx, kExitRefused, std::string("cannot read the search filter ") + kFilterFiles[i]);
    }
    // Each filter is checked on its own first, so one bad file is reported with that filter's rule
    // rather than with the combined message below. The first unreadable or invalid file stops the
    // loop.
    if (check_filter(kFilterNames[i], texts[i], &error) != 0) return fail(ctx, kExitUsage, filter_rule(kFilterNames[i]));
    // The text kept for parse_filters is the one without_zero_size returns, not the raw file
    // content.
    texts[i] = without_zero_size(kFilterNames[i], texts[i]);
  }
  if (read_state_file(paths::kSearchKeywords, keywords) != 0) {
    return fail(ctx, kExitRefused, "cannot read the search keywords");
  }
  // Every filter already passed check_filter alone, so any failure of the combined parse is
  // reported as kSizesCrossed.
  if (parse_filters(texts[0], texts[1], texts[2], texts[3], texts[4], filters, &error) != 0) {
    return fail(ctx, kExitUsage, kSizesCrossed);
  }
  return kExitOk;
}

// Builds the search request: the type code (0 local, 1 global, 2 kad, from cmd_search) carries the
// keywords and file type as children, even when empty. Availability and sizes are added only when
// their has_ flag is set, and the extension only when non-empty.
Tag search_tag(std::uint64_t type, const std::string& keywords, const SearchFilters& f) {
  Tag search = tag_uint(kTagSearchType, type);
  search.children.push_back(tag_string(kTagSearchName, keywords));
  search.children.push_back(tag_string(kTagSearchFileType, f.file_type));
  if (f.has_avail) search.children.push_back(tag_uint(kTagSearchAvailability, f.avail));
  if (f.has_min) search.children.push_back(tag_uint(kTagSearchMinSize, f.min_size));
  if (f.has_max) search.children.push_back(tag_uint(kTagSearchMaxSize, f.max_size));
  if (!f.ext.empty()) search.children.push_back(tag_string(kTagSearchExtension, f.ext));
  return search;
}

// Status 0 to 4 index the table, so 3 and 4 both give "red". Any higher value gives "black", as
// does a missing status, because callers default it to 0.
std::string colour(std::uint64_t status) {
  static const char* const names[] = {"black", "green", "blue", "red", "red"};
  return status <= 4 ? names[status] : "black";
}

// The numbering file lists result hashes in number order, so index[n - 1] is the hash of result n.
// cmd_search empties it for each new search.
int read_index(Context* ctx, std::vector<std::string>* index) {
  std::string content;
  if (read_state_file(paths::kSearchResults, &content) != 0) {
    return fail(ctx, kExitRefused, "cannot read the result numbering");
  }
  *index = parse_index(content);
  return kExitOk;
}

// Trims spaces only; tabs and newlines stay.
std::string trim_blanks(const std::string& text) { return base::trim(text, " "); }

}  // namespace

// Clears the filter files before asking the daemon to stop the search. If one write fails, the
// files before it stay cleared. The keyword file and the result numbering are left as they are.
int cmd_search_reset(Context* ctx, const Args&) {
  // The stored options are the filter files; the keywords stay for the next search.
  for (const char* path : kFilterFiles) {
    if (write_state_file(path, "") != 0) return fail(ctx, kExitRefused, std::string("cannot reset ") + path);
  }
  Packet reply;
  int rc = request(ctx, make_packet(kOpSearchStop), &reply);
  if (rc != kExitOk) return rc;
  print_line(ctx, "Status", "Search filters reset");
  return kExitOk;
}

int cmd_search_filter(Context* ctx, const Args& args) {
  // Expects the filter name as the first word. The value is the rest of the line after it, so it
  // may contain spaces.
  std::string name = lower(args.words[0]);
  std::string value = args.words.size() > 1 ? args.rest[0] : "";
  std::string error;
  // Only validates and reports; this function writes no state file itself.
  if (check_filter(name, value, &error) != 0) return fail(ctx, kExitUsage, filter_rule(name));
  print_line(ctx, "Status", trim_blanks(value).empty() ? "Filter " + name + " cleared"
                                                       : "Filter " + name + " set to " + trim_blanks(value));
  return kExitOk;
}

int cmd_search(Context* ctx, const Args& args) {
  std::string type = args.words.empty() ? "" : lower(args.words[0]);
  // Any word other than local, global or kad, including none, maps to 3 and is refused below.
  std::uint64_t code = type == "local" ? 0 : type == "global" ? 1 : type == "kad" ? 2 : 3;
  if (code > 2) return fail(ctx, kExitUsage, "the search type must be local, global or kad");
  std::string keywords;
  SearchFilters filters;
  int rc = load_search(ctx, &keywords, &filters);
  if (rc != kExitOk) return rc;
  keywords = trim_blanks(keywords);
  // The stored keywords take precedence; the rest of the command line after the type is used only
  // when the keyword file holds nothing but blanks and a second word exists that differs from the
  // literal it is compared with.
  if (keywords.empty() && args.words.size() > 1 && args.words[1] != "fake_string") keywords = args.rest[0];
  if (keywords.empty()) return fail(ctx, kExitUsage, "no search keywords were given");
  Packet reply;
  rc = request(ctx, make_packet(kOpSearchStart, {search_tag(code, keywords, filters)}), &reply);
  if (rc != kExitOk) return rc;
  // The numbering is reset only after the daemon accepts the search, so a refused search keeps the
  // previous results' numbers valid.
  if (reply.opcode == kOpFailed) return fail(ctx, kExitRefused, first_string(reply));
  // A new search clears the old results, and their numbers with them.
  if (write_state_file(paths::kSearchResults, "") != 0) return fail(ctx, kExitRefused, "cannot reset the result numbering");
  std::string text = first_string(reply);
  print_line(ctx, "Status", text.empty() ? "Search started" : text);
  print_line(ctx, "Keywords", keywords);
  return kExitOk;
}

int cmd_results(Context* ctx, const Args& args) {
  std::uint64_t first = 1;
  std::uint64_t last = kMaxResult;
  // A range needs both words; with fewer than two, the defaults 1 to kMaxResult stay. The last
  // number is parsed with first as its minimum, so "results 5 3" fails with the usage message.
  if (args.words.size() >= 2 && (!parse_uint(args.words[0], 1, kMaxResult, &first) ||
                                 !parse_uint(args.words[1], first, kMaxResult, &last))) {
    return fail(ctx, kExitUsage, "give no range, or the first and last result numbers, from 1 to 1000000, first not above last");
  }
  Packet reply;
  std::vector<std::string> index;
  int rc = request(ctx, make_packet(kOpSearchResults), &reply);
  // The numbering is read only after the daemon has answered, and either failure stops the command
  // before anything prints.
  if (rc == kExitOk) rc = read_index(ctx, &index);
  if (rc != kExitOk) return rc;
  std::vector<std::string> hashes;
  for (const Tag& entry : reply.tags) {
    if (entry.name == kTagSearchFile && !entry_hash(entry).empty()) hashes.push_back(entry_hash(entry));
  }
  // The file is rewritten only when number_results changed the index's length. An unchanged
  // numbering causes no write.
  std::size_t known = index.size();
  number_results(&index, hashes);
  if (index.size() != known && write_state_file(paths::kSearchResults, format_index(index)) != 0) {
    return fail(ctx, kExitRefused, "cannot store the result numbering");
  }
  // Prints numbers first to min(last, index size). Example: with 3 numbered hashes, "results 2 10"
  // prints rows 2 and 3. A numbered hash missing from this reply is skipped, so printed numbers
  // can have gaps.
  for (std::uint64_t n = first; n <= index.size() && n <= last; ++n) {
    const Tag* entry = find_by_hash(reply.tags, index[n - 1]);
    if (entry == nullptr) continue;
    const std::vector<Tag>& t = entry->children;
    print_row(ctx, {std::to_string(n), entry_name(*entry), index[n - 1],
                    std::to_string(child_uint(t, kTagPartfileSizeFull, 0)),
                    std::to_string(child_uint(t, kTagPartfileSourceCount, 0)),
                    colour(child_uint(t, kTagPartfileStatus, 0))});
  }
  return kExitOk;
}

int cmd_download(Context* ctx, const Args& args) {
  std::string hex = args.words.empty() ? "" : args.words[0];
  std::string raw;
  std::uint64_t number = 0;
  // A valid hash argument is used directly. Otherwise the word must be a result number from 1,
  // looked up in the stored numbering.
  if (!parse_hash_arg(hex, &raw)) {
    std::vector<std::string> index;
    if (!parse_uint(hex, 1, UINT32_MAX, &number)) return fail(ctx, kExitUsage, "give the number of a search result (from 1) or a file hash");
    int rc = read_index(ctx, &index);
    if (rc != kExitOk) return rc;
    // A number past the end of the numbering, or an entry that does not parse as a hash, means
    // "results" has not numbered that many results yet.
    if (number > index.size() || !parse_hash(index[number - 1], &raw)) {
      return fail(ctx, kExitRefused, "there is no search result " + hex + "; run results first");
    }
    // hex becomes the stored hash text, so find_by_hash below matches the queue entry by the same
    // string the numbering holds.
    hex = index[number - 1];
  }
  Tag file = tag_hash(kTagPartfile, raw);
  // Category 0, sent with an explicit 32-bit width.
  file.children.push_back(tag_uint_width(kTagPartfileCat, 0, kTypeUint32));
  Packet reply;
  std::vector<Tag> downloads;
  int rc = request(ctx, make_packet(kOpDownloadSearchResult, {file}), &reply);
  // Success is judged by the download queue, not by the reply opcode: the command succeeds
  // whenever the hash is found queued, including a file that was queued before.
  if (rc == kExitOk) rc = fetch_list(ctx, kOpGetDloadQueue, &downloads);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(downloads, hex);
  if (entry == nullptr) return fail(ctx, kExitRefused, "the daemon did not queue result " + args.words[0]);
  print_text(ctx, "Download File: " + entry_name(*entry));
  return kExitOk;
}

// The commands this source serves.
const Serving kSearchCommands[] = {
    {CONTRACT_CMD_SEARCH_RESET, cmd_search_reset, false},
    {CONTRACT_CMD_SEARCH_AVAIL, cmd_search_filter, true},
    {CONTRACT_CMD_SEARCH_MAXSIZE, cmd_search_filter, true},
    {CONTRACT_CMD_SEARCH_MINSIZE, cmd_search_filter, true},
    {CONTRACT_CMD_SEARCH_EXT, cmd_search_filter, true},
    {CONTRACT_CMD_SEARCH_FILETYPE, cmd_search_filter, true},
    {CONTRACT_CMD_SEARCH, cmd_search, false},
    {CONTRACT_CMD_RESULTS, cmd_results, false},
    {CONTRACT_CMD_DOWNLOAD, cmd_download, false},
};
// Registers these commands; the filter commands share one handler, which tells them apart by the
// first word.
EC_COMMAND_FAMILY(kSearchFamily, kSearchCommands);

}  // namespace ec

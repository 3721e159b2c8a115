// Searches: keywords and filters come from the search state files, matches from the
// catalogue; the results are stored in name order and numbered from 1.
#include <algorithm>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "checkedfile/checked_file.h"
#include "ecclient/search_state.h"
#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// The byte cap passed to checked_file for each state file.
constexpr size_t kMaxStateFile = 65536;

struct Filters {
  int64_t min_sources = -1, max_size = -1, min_size = -1;
  std::string ext, type;
  std::vector<std::string> described;
};

// Reads a state file under a shared lock. False when there is none, or none that can be
// trusted and locked in time (checkedfile/checked_file.h): the content is then empty.
bool read_state_file(const char* path, std::string* content) {
  return checked_file::read_state_file(path, content, kMaxStateFile) > 0;
}

// The filters of the state files, by the rules amulecmd-ec reads them with (a size may
// carry k, M or G; 0 is no limit). An empty reason, or the line that refuses the search.
std::string read_filters(Filters* f) {
  // kFiles, kNames and texts share one order, and texts[0] to texts[4] go to parse_filters in that
  // order: avail, maxsize, minsize, ext, filetype.
  static const char* const kFiles[] = {paths::kSearchAvail, paths::kSearchMaxsize, paths::kSearchMinsize,
                                       paths::kSearchExt, paths::kSearchFiletype};
  static const char* const kNames[] = {"avail", "maxsize", "minsize", "ext", "filetype"};
  std::string texts[5], error;
  for (int i = 0; i < 5; ++i) {
    // The result is not checked: a missing file leaves empty text, which sets no filter.
    read_state_file(kFiles[i], &texts[i]);
    texts[i] = base::trim(texts[i], " \t\r\n");
    // The first bad filter file refuses the search with that filter's rule; the detailed error
    // text is dropped.
    if (ec::check_filter(kNames[i], texts[i], &error) != 0) return ec::filter_rule(kNames[i]) + ".";
    texts[i] = ec::without_zero_size(kNames[i], texts[i]);
  }
  ec::SearchFilters p;
  if (ec::parse_filters(texts[0], texts[1], texts[2], texts[3], texts[4], &p, &error) != 0) {
    // Any failure of the combined parse is reported as crossed sizes.
    return std::string(ec::kSizesCrossed) + ".";
  }
  // -1 in Filters means unset; only the filters that were given replace it.
  if (p.has_avail) f->min_sources = (int64_t)p.avail;
  if (p.has_max) f->max_size = (int64_t)p.max_size;
  if (p.has_min) f->min_size = (int64_t)p.min_size;
  f->ext = base::lower(p.ext);
  f->type = p.file_type;
  // Descriptions come in the order sources, largest size, smallest size, extension, type;
  // start_search joins them with ", ".
  if (f->min_sources >= 0) f->described.push_back("sources at least " + to_str(f->min_sources));
  if (f->max_size >= 0) f->described.push_back("size at most " + to_str(f->max_size));
  if (f->min_size >= 0) f->described.push_back("size at least " + to_str(f->min_size));
  if (!f->ext.empty()) f->described.push_back("extension " + f->ext);
  if (!f->type.empty()) f->described.push_back("type " + f->type);
  return std::string();
}

// Every keyword must appear in the name, ignoring case. The size and source bounds are inclusive:
// a minimum size of 100 keeps a 100-byte file.
bool matches(const CatalogueEntry& e, const std::vector<std::string>& keywords,
             const Filters& f) {
  std::string name = base::lower(e.name);
  for (const std::string& k : keywords) {
    if (name.find(base::lower(k)) == std::string::npos) return false;
  }
  if (f.min_sources >= 0 && e.sources < f.min_sources) return false;
  if (f.max_size >= 0 && e.size > f.max_size) return false;
  if (f.min_size >= 0 && e.size < f.min_size) return false;
  if (!f.ext.empty() && file_ext(e.name) != f.ext) return false;
  return f.type.empty() || file_type_matches(file_type(e.name), f.type);
}

// Replaces all earlier results with serials 1 to n in byte order of the names, and returns n.
int64_t store_results(Ctx& ctx, const std::vector<std::string>& keywords, const Filters& f) {
  std::vector<const CatalogueEntry*> found;
  for (const CatalogueEntry& e : catalogue()) {
    if (matches(e, keywords, f)) found.push_back(&e);
  }
  std::sort(found.begin(), found.end(), [](const CatalogueEntry* a, const CatalogueEntry* b) {
    return std::string(a->name) < std::string(b->name);
  });
  // Clearing first means a search with no matches leaves no old serials for "download" to pick.
  Query(ctx.db, "DELETE FROM results").run();
  int64_t serial = 0;
  for (const CatalogueEntry* e : found) {
    Query q(ctx.db, "INSERT INTO results VALUES(?, ?, ?, ?, ?)");
    q.num(1, ++serial).text(2, name_hash(e->name)).text(3, e->name).num(4, e->size);
    q.num(5, e->sources).run();
  }
  return serial;
}

void start_search(Ctx& ctx, const std::string& type) {
  std::string content;
  read_state_file(paths::kSearchKeywords, &content);
  std::vector<std::string> keywords = split_blanks(content);
  // An empty or missing keywords file refuses the search before any filter file is read.
  if (keywords.empty()) {
    fail(ctx, kExitWrongCall, "no keywords to search for.");
    return;
  }
  Filters f;
  std::string problem = read_filters(&f);
  if (!problem.empty()) {
    fail(ctx, kExitWrongCall, problem);
    return;
  }
  int64_t count = store_results(ctx, keywords, f);
  std::string filters, joined;
  // The keywords are joined again with single blanks, whatever blanks the file held.
  for (const std::string& k : keywords) joined += (joined.empty() ? "" : " ") + k;
  for (const std::string& d : f.described) filters += (filters.empty() ? "" : ", ") + d;
  ctx.out += "Search: started\nType: " + type + "\nKeywords: " + joined + "\nFilters: " +
             (filters.empty() ? "none" : filters) + "\n";
  ctx.out += "Results: " + to_str(count) + "\n";
}

bool is_filter(const std::string& word) {
  return word == "avail" || word == "maxsize" || word == "minsize" || word == "ext" ||
         word == "filetype";
}

// Downloads are checked first: "blue" while downloading, "green" when only shared, "black"
// otherwise.
std::string colour_of(Ctx& ctx, const std::string& hash) {
  Query dl(ctx.db, "SELECT 1 FROM downloads WHERE hash = ?");
  if (dl.text(1, hash).row()) return "blue";
  Query sh(ctx.db, "SELECT 1 FROM shared WHERE hash = ?");
  return sh.text(1, hash).row() ? "green" : "black";
}

}  // namespace

void cmd_search(Ctx& ctx, const Args& args) {
  std::string sub = args.words.size() > 1 ? args.words[1] : std::string();
  // A missing word is the empty string and falls through to the final error.
  if (sub == "global" || sub == "local" || sub == "kad") {
    start_search(ctx, sub);
  } else if (sub == "reset") {
    // "reset" clears only the stored results.
    Query(ctx.db, "DELETE FROM results").run();
    ctx.out += "Status: Search filters reset\n";
  } else if (is_filter(sub)) {
    // The value is the text after the first two words, trimmed of blanks; an empty value means the
    // filter is cleared. This handler only checks the value and reports it.
    std::string value = base::trim(text_after_words(args.text, 2), " "), error;
    if (ec::check_filter(sub, value, &error) != 0) {
      fail(ctx, kExitWrongCall, ec::filter_rule(sub) + ".");
      return;
    }
    ctx.out += "Status: Filter " + sub + (value.empty() ? " cleared" : " set to " + value) + "\n";
  } else {
    fail(ctx, kExitWrongCall,
         "the search must be global, local or kad; or reset, avail, maxsize, minsize, ext or"
         " filetype.");
  }
}

// "results" lists every result; "results <first> <last>" the serial numbers in that range.
void cmd_results(Ctx& ctx, const Args& args) {
  // The defaults take in every possible serial.
  int64_t first = 1, last = 1000000;
  const std::vector<std::string>& w = args.words;
  bool ranged = w.size() >= 3;
  if ((w.size() != 1 && w.size() != 3) ||
      (ranged && (!parse_int(w[1], 1, 1000000, &first) || !parse_int(w[2], first, 1000000, &last)))) {
    fail(ctx, kExitWrongCall,
         "give no range, or the first and last result numbers, from 1 to 1000000, first not"
         " above last.");
    return;
  }
  Query q(ctx.db,
          "SELECT serial, name, hash, size, sources FROM results WHERE serial BETWEEN ? AND ?"
          " ORDER BY serial");
  q.num(1, first).num(2, last);
  while (q.row()) {
    // Each row gives serial, name, shown hash, size, sources and colour, separated by tabs.
    ctx.out += to_str(q.col_num(0)) + "\t" + q.col_text(1) + "\t" + shown_hash(q.col_text(2)) + "\t" +
               to_str(q.col_num(3)) + "\t" + to_str(q.col_num(4)) + "\t" +
               colour_of(ctx, q.col_text(2)) + "\n";
  }
}

// The commands this source serves.
const Serving kSearchCommands[] = {
    {CONTRACT_CMD_SEARCH_RESET, cmd_search},
    {CONTRACT_CMD_SEARCH_AVAIL, cmd_search},
    {CONTRACT_CMD_SEARCH_MAXSIZE, cmd_search},
    {CONTRACT_CMD_SEARCH_MINSIZE, cmd_search},
    {CONTRACT_CMD_SEARCH_EXT, cmd_search},
    {CONTRACT_CMD_SEARCH_FILETYPE, cmd_search},
    {CONTRACT_CMD_SEARCH, cmd_search},
    {CONTRACT_CMD_RESULTS, cmd_results},
};
SIM_COMMAND_FAMILY(kSearchFamily, kSearchCommands);

}  // namespace sim

// Searches: keywords and filters come from the search state files, matches from the
// catalogue; the results are stored in name order and numbered from 1.
#include <algorithm>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "checkedfile/checked_file.h"
#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

constexpr size_t kMaxStateFile = 65536;
constexpr int64_t kMaxFilterSize = 1LL << 50;

struct Filters {
  int64_t min_sources = -1, max_size = -1, min_size = -1;
  std::string ext, type;
  std::vector<std::string> described, ignored;
};

// Reads a state file under a shared lock. False when there is none, or none that can be
// trusted and locked in time (checkedfile/checked_file.h): the content is then empty.
bool read_state_file(const char* path, std::string* content) {
  return checked_file::read_state_file(path, content, kMaxStateFile) > 0;
}

std::string first_word(const char* path) {
  std::string content;
  read_state_file(path, &content);
  std::vector<std::string> words = split_blanks(content);
  return words.empty() ? std::string() : words[0];
}

void number_filter(const char* path, const char* label, int64_t hi, int64_t* value,
                   Filters* f) {
  std::string word = first_word(path);
  if (word.empty()) return;
  if (!parse_int(word, 0, hi, value)) {
    *value = -1;
    f->ignored.push_back(std::string(label) + " (not a number from 0 to " + to_str(hi) + ")");
    return;
  }
  f->described.push_back(std::string(label) + " " + word);
}

Filters read_filters() {
  Filters f;
  number_filter(paths::kSearchAvail, "sources at least", 1000000, &f.min_sources, &f);
  number_filter(paths::kSearchMaxsize, "size at most", kMaxFilterSize, &f.max_size, &f);
  number_filter(paths::kSearchMinsize, "size at least", kMaxFilterSize, &f.min_size, &f);
  if (f.max_size == 0) f.max_size = -1;  // 0: no upper limit
  f.ext = base::lower(first_word(paths::kSearchExt));
  if (!f.ext.empty() && f.ext[0] == '.') f.ext.erase(0, 1);
  if (!f.ext.empty()) f.described.push_back("extension " + f.ext);
  f.type = first_word(paths::kSearchFiletype);
  if (!f.type.empty()) f.described.push_back("type " + f.type);
  return f;
}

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

int64_t store_results(Ctx& ctx, const std::vector<std::string>& keywords, const Filters& f) {
  std::vector<const CatalogueEntry*> found;
  for (const CatalogueEntry& e : catalogue()) {
    if (matches(e, keywords, f)) found.push_back(&e);
  }
  std::sort(found.begin(), found.end(), [](const CatalogueEntry* a, const CatalogueEntry* b) {
    return std::string(a->name) < std::string(b->name);
  });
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
  if (keywords.empty()) {
    fail(ctx, kExitWrongCall, "no keywords to search for.");
    return;
  }
  Filters f = read_filters();
  int64_t count = store_results(ctx, keywords, f);
  std::string filters, joined;
  for (const std::string& k : keywords) joined += (joined.empty() ? "" : " ") + k;
  for (const std::string& d : f.described) filters += (filters.empty() ? "" : ", ") + d;
  ctx.out += "Search: started\nType: " + type + "\nKeywords: " + joined + "\nFilters: " +
             (filters.empty() ? "none" : filters) + "\n";
  for (const std::string& i : f.ignored) ctx.out += "Ignored filter: " + i + "\n";
  ctx.out += "Results: " + to_str(count) + "\n";
}

const char* const kFileTypes[] = {"Audio", "Video", "Image", "Doc", "Arc", "Pro", "Iso"};

// Checks the value a filter command names; an empty reason when it is acceptable.
std::string filter_problem(const std::string& filter, const std::string& value) {
  int64_t n = 0;
  if (value.empty() || filter == "ext") return std::string();
  if (filter == "avail" && !parse_int(value, 0, 1000000, &n)) {
    return "the fewest sources must be a whole number from 0 to 1000000.";
  }
  if ((filter == "maxsize" || filter == "minsize") && !parse_int(value, 0, kMaxFilterSize, &n)) {
    return "a size filter must be a whole number of bytes from 0 to " + to_str(kMaxFilterSize) +
           ".";
  }
  if (filter != "filetype") return std::string();
  for (const char* type : kFileTypes) {
    if (file_type_matches(type, value)) return std::string();
  }
  return "the file type must be Audio, Video, Image, Doc, Arc, Pro or Iso.";
}

bool is_filter(const std::string& word) {
  return word == "avail" || word == "maxsize" || word == "minsize" || word == "ext" ||
         word == "filetype";
}

std::string colour_of(Ctx& ctx, const std::string& hash) {
  Query dl(ctx.db, "SELECT 1 FROM downloads WHERE hash = ?");
  if (dl.text(1, hash).row()) return "blue";
  Query sh(ctx.db, "SELECT 1 FROM shared WHERE hash = ?");
  return sh.text(1, hash).row() ? "green" : "black";
}

}  // namespace

void cmd_search(Ctx& ctx, const Args& args) {
  std::string sub = args.words.size() > 1 ? args.words[1] : std::string();
  if (sub == "global" || sub == "local" || sub == "kad") {
    start_search(ctx, sub);
  } else if (sub == "reset") {
    Query(ctx.db, "DELETE FROM results").run();
    ctx.out += "Search: reset\n";
  } else if (is_filter(sub)) {
    std::string problem = filter_problem(sub, args.words.size() > 2 ? args.words[2] : "");
    if (!problem.empty()) {
      fail(ctx, kExitWrongCall, problem);
      return;
    }
    ctx.out += "Search filter: " + sub + " is read from its state file\n";
  } else {
    fail(ctx, kExitWrongCall,
         "the search must be global, local or kad; or reset, avail, maxsize, minsize, ext or"
         " filetype.");
  }
}

// "results" lists every result; "results <first> <last>" the serial numbers in that range.
void cmd_results(Ctx& ctx, const Args& args) {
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
    ctx.out += to_str(q.col_num(0)) + "\t" + q.col_text(1) + "\t" + shown_hash(q.col_text(2)) + "\t" +
               to_str(q.col_num(3)) + "\t" + to_str(q.col_num(4)) + "\t" +
               colour_of(ctx, q.col_text(2)) + "\n";
  }
}

}  // namespace sim

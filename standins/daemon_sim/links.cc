// New downloads: from a search result ("download <serial>") or from ed2k links ("add").
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// The upper bound handed to parse_int for a link's size field.
constexpr int64_t kMaxLinkSize = 1LL << 38;  // 256 GiB
constexpr size_t kMaxFileName = 255;
// Used as sizeof kLinkPrefix - 1, which leaves out the terminating NUL.
const char kLinkPrefix[] = "ed2k://|file|";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies every byte except '%' as is and turns each %XX into one byte; a '%' without two hex
// digits after it returns -1. "a%20b" gives "a b".
int percent_decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || hex_value(in[i + 1]) < 0 || hex_value(in[i + 2]) < 0) return -1;
    *out += (char)(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
    i += 2;
  }
  return 0;
}

// Always yields at least one part: "a||b" gives "a", "" and "b", and a trailing bar gives an empty
// last part.
std::vector<std::string> split_bars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool valid_hash(const std::string& hash) {
  if (hash.size() != 32) return false;
  for (char c : hash) {
    if (hex_value(c) < 0) return false;
  }
  return true;
}

// A hash that matches the name_hash of a catalogue name takes that entry's sources. Any other hash
// derives 1 to 15 from its first and last hex digits, so the hash must already hold 32 hex digits:
// first '0' and last 'F' give 1 + (0 + 15) % 15 = 1.
int sources_for(const std::string& hash) {
  for (const CatalogueEntry& e : catalogue()) {
    if (name_hash(e.name) == hash) return e.sources;
  }
  return 1 + (hex_value(hash[0]) + hex_value(hash[31])) % 15;
}

struct Link {
  std::string name, hash;
  int64_t size;
};

}  // namespace

// Links are separated by blanks, but only where a new link begins: a file name may hold blanks.
std::vector<std::string> split_links(const std::string& text) {
  std::vector<std::string> links;
  size_t link_start = std::string::npos;
  size_t link_end = 0;
  for (size_t pos = text.find_first_not_of(' '); pos != std::string::npos;
       pos = text.find_first_not_of(' ', link_end)) {
    bool starts = strncasecmp(text.c_str() + pos, "ed2k://", 7) == 0;
    if (starts && link_start != std::string::npos) {
      links.push_back(text.substr(link_start, link_end - link_start));
      link_start = std::string::npos;
    }
    if (link_start == std::string::npos) link_start = pos;
    link_end = std::min(text.find(' ', pos), text.size());
  }
  // Text before the first link becomes a piece of its own, as "junk" does in the tests.
  if (link_start != std::string::npos) links.push_back(text.substr(link_start, link_end - link_start));
  return links;
}

// After the prefix, the bar-separated parts must hold name, size and hash and end in "/". Extra
// fields between the hash and "/" are ignored. A link ending in "|" fails because its last part is
// empty.
int parse_ed2k_link(const std::string& link, std::string* name, int64_t* size,
                    std::string* hash) {
  if (link.compare(0, sizeof kLinkPrefix - 1, kLinkPrefix) != 0) return -1;
  std::vector<std::string> parts = split_bars(link.substr(sizeof kLinkPrefix - 1));
  if (parts.size() < 4 || parts.back() != "/") return -1;
  if (percent_decode(parts[0], name) != 0 || name->empty() || name->size() > kMaxFileName) {
    return -1;
  }
  // Decoded names are checked, so %2F and %09 are refused.
  if (has_control_char(*name) || name->find('/') != std::string::npos) return -1;
  if (!parse_int(parts[1], 1, kMaxLinkSize, size) || !valid_hash(parts[2])) return -1;
  *hash = parts[2];
  // Hashes are accepted in either case and always returned in upper case.
  for (char& c : *hash) {
    if (c >= 'a' && c <= 'f') c = (char)(c - 'a' + 'A');
  }
  return 0;
}

// Every byte outside letters, digits and ".-_~" becomes %XX in upper-case hex, so a blank becomes
// %20. parse_ed2k_link's decoding turns the name back.
std::string ed2k_link(const std::string& name, int64_t size, const std::string& hash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string link = kLinkPrefix;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == '~';
    link += plain ? std::string(1, (char)c) : std::string{'%', kHex[c >> 4], kHex[c & 15]};
  }
  return link + "|" + to_str(size) + "|" + hash + "|/";
}

// Returns 1 when the hash is already downloading or shared, 0 when it was inserted and -1 when the
// insert fails. seq is the largest seq plus 1, or 1 in an empty table, so a new download queues
// after the others at Normal priority.
int add_download(Ctx& ctx, const std::string& hash, const std::string& name, int64_t size,
                 int sources) {
  Query seen(ctx.db,
             "SELECT 1 FROM downloads WHERE hash = ?1 UNION SELECT 1 FROM shared WHERE hash = ?1");
  seen.text(1, hash);
  if (seen.row()) return 1;
  Query q(ctx.db,
          "INSERT INTO downloads(hash, name, size, done, sources, paused, priority, seq)"
          " VALUES(?, ?, ?, 0, ?, 0, 'Normal',"
          " (SELECT COALESCE(MAX(seq), 0) + 1 FROM downloads))");
  q.text(1, hash).text(2, name).num(3, size).num(4, sources);
  return q.run() == 0 ? 0 : -1;
}

// "the 2nd link is already in the download list or shared; the other link was added.", as
// amulecmd-ec words it.
static std::string already_text(const std::vector<size_t>& positions, size_t count) {
  // Positions {1, 3} of 4 links give "the 1st and 3rd links are already in the download list or
  // shared; the other 2 links were added."
  std::string text = "the ";
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) text += i + 1 == positions.size() ? " and " : ", ";
    text += ordinal(positions[i]);
  }
  text += positions.size() == 1 ? " link is" : " links are";
  text += " already in the download list or shared";
  size_t added = count - positions.size();
  if (added == 1) text += "; the other link was added";
  if (added > 1) text += "; the other " + to_str((int64_t)added) + " links were added";
  return text + ".";
}

void cmd_add_links(Ctx& ctx, const Args& args) {
  std::vector<Link> links;
  // The text after the word "add", which may hold blanks inside file names.
  std::vector<std::string> texts = split_links(text_after_words(args.text, 1));
  // Counts from 1 so that ordinal() can name the link in the message.
  for (size_t i = 1; i <= texts.size(); ++i) {
    Link l;
    // One bad link ends the command before anything is inserted.
    if (parse_ed2k_link(texts[i - 1], &l.name, &l.size, &l.hash) != 0) {
      fail(ctx, kExitWrongCall,
           "the " + ordinal(i) + " link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/);"
           " nothing was added.");
      return;
    }
    links.push_back(l);
  }
  if (links.empty()) {
    fail(ctx, kExitWrongCall, "no ed2k link given.");
    return;
  }
  std::vector<size_t> already;  // positions, from 1
  // The same hash given twice in one command is inserted once; the second copy finds the first and
  // counts as already there.
  for (size_t i = 0; i < links.size(); ++i) {
    const Link& l = links[i];
    if (add_download(ctx, l.hash, l.name, l.size, sources_for(l.hash)) == 1) already.push_back(i + 1);
  }
  if (!already.empty()) {
    fail(ctx, kExitRefused, already_text(already, links.size()));
    // run_client then saves the inserted links despite the refused exit code; when every link was
    // already there, nothing is saved.
    ctx.keep_changes = already.size() < links.size();  // the line says which were added
    return;
  }
  ctx.out += to_str((int64_t)links.size()) + (links.size() == 1 ? " link" : " links") + " added successfully\n";
  for (const std::string& text : texts) ctx.out += "Added: " + text + "\n";
}

void cmd_download(Ctx& ctx, const Args& args) {
  int64_t serial = 0;
  // A missing number becomes the empty string, which parse_int refuses.
  std::string word = args.words.size() > 1 ? args.words[1] : std::string();
  Query q(ctx.db, "SELECT hash, name, size, sources FROM results WHERE serial = ?");
  if (!parse_int(word, 1, 1000000, &serial)) {
    fail(ctx, kExitWrongCall, "give the number of a search result, from 1 to 1000000.");
    return;
  }
  if (!q.num(1, serial).row()) {
    fail(ctx, kExitRefused, "no search result has that number; search again.");
    return;
  }
  std::string hash = q.col_text(0), name = q.col_text(1);
  // Copies the result's hash, name, size and sources into the new download.
  int rc = add_download(ctx, hash, name, q.col_num(2), (int)q.col_num(3));
  if (rc != 0) {
    fail(ctx, kExitRefused, "this file is already in the download list or shared.");
    return;
  }
  ctx.out += "Hash: " + hash + "\nDownload File: " + name + "\n";
}

// The commands this source serves.
const Serving kLinkCommands[] = {
    {CONTRACT_CMD_ADD, cmd_add_links},
    {CONTRACT_CMD_DOWNLOAD, cmd_download},
};
SIM_COMMAND_FAMILY(kLinkFamily, kLinkCommands);

}  // namespace sim

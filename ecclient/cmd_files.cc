// add, pause, resume, cancel, priority dl|shared, delete.
#include "appliance_paths.h"
#include "ecclient/area_files.h"
#include "ecclient/commands.h"
#include "ecclient/listing.h"

namespace ec {
namespace {

struct PriorityWord {
  const char* word;
  std::uint8_t value;
};

const PriorityWord kDownloadPriorities[] = {{"low", 0}, {"normal", 1}, {"high", 2}, {"auto", 5}};
const PriorityWord kSharedPriorities[] = {{"verylow", 4}, {"low", 0},  {"normal", 1},
                                          {"high", 2},    {"veryhigh", 3}, {"auto", 5},
                                          {"release", 6}};

// A download that has finished (or is being moved to the incoming folder) is not cancelled:
// the daemon would delete the file and keep the deleted download in its list of finished
// ones, which makes it stop on an assertion when a client next asks for its updates.
int check_cancel(Context* ctx, const Tag* entry, const std::string& hex) {
  const char* finished = "this download has finished and its file is shared; remove it with the shared files";
  if (entry != nullptr) {
    std::uint64_t status = child_uint(entry->children, kTagPartfileStatus, 0);
    bool done = status == kStatusComplete || status == kStatusCompleting;
    return done ? fail(ctx, kExitRefused, finished) : kExitOk;
  }
  std::vector<Tag> shared;
  int rc = fetch_list(ctx, kOpGetSharedFiles, &shared);
  if (rc != kExitOk) return rc;
  return find_by_hash(shared, hex) != nullptr ? fail(ctx, kExitRefused, finished) : kExitOk;
}

// Runs one download-queue action (pause, resume, cancel) on the file with this hash.
int file_action(Context* ctx, const Args& args, std::uint8_t opcode, const std::string& verb,
                const std::string& done) {
  std::string raw;
  if (args.words.empty() || !parse_hash_arg(args.words[0], &raw)) {
    return fail(ctx, kExitUsage, "give the file's hash (32 hex digits)");
  }
  std::vector<Tag> downloads;
  int rc = fetch_download(ctx, args.words[0], &downloads);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(downloads, args.words[0]);
  if (opcode == kOpPartfileDelete) rc = check_cancel(ctx, entry, args.words[0]);
  if (rc != kExitOk) return rc;
  std::string name = entry == nullptr ? lower(args.words[0]) : entry_name(*entry);
  rc = request_noop(ctx, make_packet(opcode, {tag_hash(kTagPartfile, raw)}), "cannot " + verb);
  if (rc != kExitOk) return rc;
  print_line(ctx, "Status", done + " " + name);
  return kExitOk;
}

int find_priority(const PriorityWord* list, std::size_t count, const std::string& word) {
  for (std::size_t i = 0; i < count; ++i) {
    if (lower(word) == list[i].word) return list[i].value;
  }
  return -1;
}

// Checks the priority that the daemon now reports for the file (auto reads 10 + current).
bool priority_holds(const Tag* entry, std::uint16_t tag, int wanted) {
  if (entry == nullptr) return false;
  std::uint64_t have = child_uint(entry->children, tag, 255);
  return wanted == 5 ? have >= 10 : have == static_cast<std::uint64_t>(wanted);
}

int set_priority(Context* ctx, bool shared, int value, const std::string& hex, const std::string& raw) {
  Tag file = tag_hash(kTagPartfile, raw);
  file.children.push_back(tag_uint(kTagPartfilePrio, static_cast<std::uint64_t>(value)));
  int rc = request_noop(ctx, make_packet(shared ? kOpSharedSetPrio : kOpPartfilePrioSet, {file}),
                        "cannot set the priority");
  std::vector<Tag> files;
  if (rc == kExitOk) rc = shared ? fetch_list(ctx, kOpGetSharedFiles, &files) : fetch_download(ctx, hex, &files);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(files, hex);
  if (!priority_holds(entry, shared ? kTagKnownfilePrio : kTagPartfilePrio, value)) {
    return fail(ctx, kExitRefused, std::string("no ") + (shared ? "shared file" : "download") +
                                       " with this hash took the priority: " + lower(hex));
  }
  print_line(ctx, "Status", "Priority of " + entry_name(*entry) + " set");
  return kExitOk;
}

}  // namespace

// "the 2nd and 4th links" / "the 3rd link".
std::string positions(const std::vector<std::size_t>& numbers) {
  std::string text = "the ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += ordinal(numbers[i]);
  }
  return text + (numbers.size() == 1 ? " link" : " links");
}

namespace {

// The hash of an ed2k file link ("ed2k://|file|NAME|SIZE|HASH|..."), lower case, or "".
std::string link_hash(const std::string& link) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (std::string::size_type bar; (bar = link.find('|', start)) != std::string::npos; start = bar + 1) {
    parts.push_back(link.substr(start, bar - start));
  }
  return parts.size() > 4 && lower(parts[1]) == "file" ? lower(parts[4]) : std::string();
}

// Whether the text is a file link as every client takes it: ed2k://|file|NAME|SIZE|HASH|/,
// optional fields before the closing slash, a name, a size from 1 byte to 256 GiB and a
// hash of 32 hex digits. Anything else is a wrong call, and no link of the run is sent.
bool is_file_link(const std::string& link) {
  static const char kPrefix[] = "ed2k://|file|";
  if (link.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
  std::vector<std::string> parts;
  std::string::size_type start = sizeof kPrefix - 1;
  for (std::string::size_type bar; (bar = link.find('|', start)) != std::string::npos; start = bar + 1) {
    parts.push_back(link.substr(start, bar - start));
  }
  parts.push_back(link.substr(start));
  std::uint64_t size = 0;
  std::string raw;
  return parts.size() >= 4 && parts.back() == "/" && !parts[0].empty() &&
         parse_uint(parts[1], 1, 1ull << 38, &size) && parts[2].size() == 32 && parse_hash_arg(parts[2], &raw);
}

// The daemon answers a link it already downloads or shares as if it took it (and only logs
// that it did not): such links are found first by their hashes and reported as known. The
// hashes of unfinished downloads go to *downloading as well.
int known_hashes(Context* ctx, std::vector<std::string>* hashes, std::vector<std::string>* downloading) {
  std::vector<Tag> files;
  std::size_t downloads = 0;
  int rc = fetch_known_files(ctx, &files, &downloads);
  if (rc != kExitOk) return rc;
  for (const Tag& entry : files) hashes->push_back(entry_hash(entry));
  downloading->assign(hashes->begin(), hashes->begin() + static_cast<std::ptrdiff_t>(downloads));
  return kExitOk;
}

// Whether the link names sources ("|sources,ADDRESS:PORT,...|" after the hash).
bool has_sources(const std::string& link) { return link.find("|sources,") != std::string::npos; }

// The daemon closed the connection instead of answering a link, and took a new login: the
// link counts as added when its file is in the download queue now. *reply becomes what the
// daemon would have answered.
int link_listed_after_close(Context* ctx, const std::string& hash, Packet* reply) {
  std::vector<Tag> files;
  int rc = fetch_list(ctx, kOpGetDloadQueue, &files);
  if (rc != kExitOk) return rc;
  bool listed = !hash.empty() && find_by_hash(files, hash) != nullptr;
  *reply = make_packet(listed ? kOpNoop : kOpFailed,
                       listed ? std::vector<Tag>{} : std::vector<Tag>{tag_string(kTagString, "it closed the connection")});
  return kExitOk;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& x : list) {
    if (x == item) return true;
  }
  return false;
}

std::string added_rest(std::size_t added) {
  return added == 0 ? "" : added == 1 ? "; the other link was added" : "; the other " + std::to_string(added) + " links were added";
}

}  // namespace

int cmd_add(Context* ctx, const Args& args) {
  std::vector<std::string> links = split_links(args.text);
  if (links.empty()) return fail(ctx, kExitUsage, "give one or more ed2k links");
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (!is_file_link(links[i])) {
      return fail(ctx, kExitUsage, "the " + ordinal(i + 1) +
                                       " link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/); nothing was added");
    }
  }
  std::vector<std::string> known, downloading;
  int rc = known_hashes(ctx, &known, &downloading);
  if (rc != kExitOk) return rc;
  std::vector<std::size_t> refused;
  std::vector<std::size_t> already;
  std::string reason;
  for (std::size_t i = 0; i < links.size(); ++i) {
    std::string hash = link_hash(links[i]);
    if (!hash.empty() && contains(known, hash)) {
      already.push_back(i + 1);
      // The daemon still takes the sources of a link to a file it downloads (a part file
      // resumed after a restart has none): they are passed on; the link stays reported as
      // already listed, whatever the daemon answers.
      if (contains(downloading, hash) && has_sources(links[i])) {
        Packet ignored;
        rc = request(ctx, make_packet(kOpAddLink, {tag_string(kTagString, links[i])}), &ignored);
        if (rc != kExitOk && !resume_after_close(ctx)) return rc;
      }
      continue;
    }
    Packet reply;
    rc = request(ctx, make_packet(kOpAddLink, {tag_string(kTagString, links[i])}), &reply);
    if (rc != kExitOk && resume_after_close(ctx)) rc = link_listed_after_close(ctx, hash, &reply);
    if (rc != kExitOk) return rc;
    if (reply.opcode != kOpNoop) {
      refused.push_back(i + 1);
      if (reason.empty()) reason = first_string(reply);
    } else if (!hash.empty()) {
      known.push_back(hash);  // the same link twice in one run
    }
  }
  std::size_t added = links.size() - refused.size() - already.size();
  if (!already.empty()) {
    std::string text = positions(already) + (already.size() == 1 ? " is" : " are") +
                       " already in the download list or shared";
    if (!refused.empty()) text += "; the daemon refused " + positions(refused);
    return fail(ctx, kExitRefused, text + added_rest(added));
  }
  if (!refused.empty()) {
    return fail(ctx, kExitRefused, "the daemon refused " + positions(refused) + " (" +
                                       (reason.empty() ? "no reason given" : reason) + ")" + added_rest(added));
  }
  print_text(ctx, std::to_string(links.size()) + (links.size() == 1 ? " link" : " links") +
                      " added successfully");
  for (const std::string& link : links) print_text(ctx, "Added: " + link);
  return kExitOk;
}

int cmd_pause(Context* ctx, const Args& args) {
  return file_action(ctx, args, kOpPartfilePause, "pause", "Paused");
}

int cmd_resume(Context* ctx, const Args& args) {
  return file_action(ctx, args, kOpPartfileResume, "resume", "Resumed");
}

int cmd_cancel(Context* ctx, const Args& args) {
  return file_action(ctx, args, kOpPartfileDelete, "cancel", "Cancelled");
}

int cmd_priority(Context* ctx, const Args& args) {
  std::string kind = args.words.empty() ? "" : lower(args.words[0]);
  bool shared = kind == "shared";
  int value = -1;
  if (args.words.size() >= 3 && kind == "dl") {
    value = find_priority(kDownloadPriorities, 4, args.words[1]);
  } else if (args.words.size() >= 3 && shared) {
    value = find_priority(kSharedPriorities, 7, args.words[1]);
  }
  std::string raw;
  if (value < 0 || !parse_hash_arg(args.words[2], &raw)) {
    return fail(ctx, kExitUsage,
                "the priority must be low, normal, high or auto for a download, or very low, low, "
                "normal, high, very high, auto or release for a shared file, followed by the file's hash");
  }
  return set_priority(ctx, shared, value, args.words[2], raw);
}

int cmd_delete(Context* ctx, const Args& args) {
  std::vector<Tag> shared;
  int rc = args.words.empty() ? fail(ctx, kExitUsage, "give the shared file's hash")
                              : fetch_list(ctx, kOpGetSharedFiles, &shared);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(shared, args.words[0]);
  if (entry == nullptr) return fail(ctx, kExitRefused, "the daemon has no shared file with this hash");
  std::string path = child_string(entry->children, kTagKnownfileFilename) + "/" + entry_name(*entry);
  AreaFile file;
  if (const char* problem = open_area_file(paths::kDataRoot, path, &file)) return fail(ctx, kExitRefused, problem);
  if (remove_area_file(file) != 0) return fail(ctx, kExitRefused, "the file could not be deleted");
  rc = request_noop(ctx, make_packet(kOpSharedFilesReload), "deleted, but the shared list was not reloaded");
  if (rc != kExitOk) return rc;
  print_line(ctx, "Status", "Deleted " + path);
  return kExitOk;
}

// The commands this source serves.
const Serving kFileCommands[] = {
    {CONTRACT_CMD_ADD, cmd_add, false},
    {CONTRACT_CMD_PAUSE, cmd_pause, false},
    {CONTRACT_CMD_RESUME, cmd_resume, false},
    {CONTRACT_CMD_CANCEL, cmd_cancel, false},
    {CONTRACT_CMD_PRIORITY_DL, cmd_priority, true},
    {CONTRACT_CMD_PRIORITY_SHARED, cmd_priority, true},
    {CONTRACT_CMD_DELETE, cmd_delete, false},
};
EC_COMMAND_FAMILY(kFileFamily, kFileCommands);

}  // namespace ec

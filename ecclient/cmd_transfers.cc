// show dl|ul|shared, clear completed, info dl|shared|ul, filename get|set.
//
// Rows carry plain numbers: sizes in bytes, speeds in bytes per second, times in seconds.
#include <cstdio>
#include <map>

#include "appliance_paths.h"
#include "ecclient/area_files.h"
#include "ecclient/commands.h"
#include "ecclient/listing.h"

namespace ec {
namespace {

std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[16];
  double value = whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  if (part < whole && value > 99.9) value = 99.9;  // never 100% before the end
  std::snprintf(text, sizeof text, "%.1f%%", value > 100.0 ? 100.0 : value);
  return text;
}

// A download's fields by name, found in one pass over the entry: a row reads a dozen of them,
// and each look-up by find() walks the whole entry. The first of a name counts, as for find().
class DownloadFields {
 public:
  explicit DownloadFields(const std::vector<Tag>& tags) : tags_(tags) {
    for (const Tag& tag : tags) {
      unsigned slot = static_cast<unsigned>(tag.name) - kTagPartfile;
      if (slot < kSlots && slots_[slot] == nullptr) slots_[slot] = &tag;
    }
  }
  const Tag* tag(std::uint16_t name) const {
    unsigned slot = static_cast<unsigned>(name) - kTagPartfile;
    return slot < kSlots ? slots_[slot] : find(tags_, name);
  }
  std::uint64_t uint(std::uint16_t name, std::uint64_t fallback) const {
    const Tag* field = tag(name);
    std::uint64_t value = 0;
    return field != nullptr && read_uint(*field, &value) ? value : fallback;
  }
  // As entry_name() and entry_hash() give them.
  std::string name() const { return tag(kTagPartfileName) == nullptr ? "" : read_string(*tag(kTagPartfileName)); }
  std::string hash() const { return tag(kTagPartfileHash) == nullptr ? "" : read_hash_hex(*tag(kTagPartfileHash)); }

 private:
  static constexpr unsigned kSlots = 64;
  const std::vector<Tag>& tags_;
  const Tag* slots_[kSlots] = {};
};

// As the daemon itself words it: a file that is ready (or still empty) is downloading while
// a source sends it data, and waiting otherwise.
std::string status_of(const DownloadFields& t) {
  static const char* const names[] = {"Downloading", "Waiting", "Waiting for hash", "Hashing",
                                      "Error", "Insufficient disk space", "Unknown", "Paused",
                                      "Completing", "Completed", "Allocating"};
  std::uint64_t status = t.uint(kTagPartfileStatus, 6);
  if (t.uint(kTagPartfileStopped, 0) != 0 && status != kStatusComplete) return "Stopped";
  if (status <= 1) {
    bool receiving = t.uint(kTagPartfileSpeed, 0) > 0 || t.uint(kTagPartfileSourceCountXfer, 0) > 0;
    return receiving ? "Downloading" : "Waiting";
  }
  return status <= 10 ? names[status] : "Unknown";
}

}  // namespace

std::string download_status(const std::vector<Tag>& t) { return status_of(DownloadFields(t)); }

namespace {

std::string priority_name(std::uint64_t value) {
  static const char* const names[] = {"Low", "Normal", "High", "Very high", "Very low", "Auto", "Release"};
  if (value >= 10 && value <= 16) return "Auto (" + priority_name(value - 10) + ")";
  return value <= 6 ? names[value] : "Unknown";
}

// The figures of one download; a finished one reports its whole size as done.
struct Download {
  std::uint64_t size, done, speed;
  bool complete;
};

Download download_figures(const DownloadFields& t) {
  Download d;
  d.size = t.uint(kTagPartfileSizeFull, 0);
  d.complete = t.uint(kTagPartfileStatus, 0) == kStatusComplete;
  d.done = d.complete ? d.size : t.uint(kTagPartfileSizeDone, 0);
  if (d.done > d.size) d.done = d.size;
  d.speed = t.uint(kTagPartfileSpeed, 0);
  return d;
}

// Whole seconds until the download ends at its present speed: "0" when done, "-" while it
// has no speed.
std::string seconds_left(const Download& d) {
  if (d.done >= d.size) return "0";
  if (d.speed == 0) return "-";
  return std::to_string((d.size - d.done + d.speed - 1) / d.speed);
}

void print_download_row(Context* ctx, const Tag& entry) {
  const DownloadFields t(entry.children);
  Download d = download_figures(t);
  print_row(ctx, {t.name(), t.hash(), percent(d.done, d.size), std::to_string(t.uint(kTagPartfileSourceCount, 0)),
                  std::to_string(d.done), std::to_string(d.size), status_of(t),
                  priority_name(t.uint(kTagPartfilePrio, 1)), std::to_string(d.speed), seconds_left(d)});
}

// The contract's labels of info dl, in order.
void print_download_info(Context* ctx, const Tag& entry) {
  const std::vector<Tag>& t = entry.children;
  Download d = download_figures(DownloadFields(t));
  print_line(ctx, "Name", entry_name(entry));
  print_line(ctx, "Hash", entry_hash(entry));
  print_line(ctx, "Size", std::to_string(d.size));
  print_line(ctx, "Done", std::to_string(d.done));
  print_line(ctx, "Progress", percent(d.done, d.size));
  print_line(ctx, "Sources", std::to_string(child_uint(t, kTagPartfileSourceCount, 0)));
  print_line(ctx, "Status", download_status(t));
  print_line(ctx, "Priority", priority_name(child_uint(t, kTagPartfilePrio, 1)));
  print_line(ctx, "Speed", std::to_string(d.speed));
  print_line(ctx, "Remaining", seconds_left(d));
  print_line(ctx, "Link", child_string(t, kTagPartfileEd2kLink));
}

void print_shared_row(Context* ctx, const Tag& entry) {
  const std::vector<Tag>& t = entry.children;
  print_row(ctx, {entry_name(entry), entry_hash(entry), std::to_string(child_uint(t, kTagPartfileSizeFull, 0)),
                  priority_name(child_uint(t, kTagKnownfilePrio, 1)),
                  std::to_string(child_uint(t, kTagKnownfileXferred, 0)),
                  std::to_string(child_uint(t, kTagKnownfileXferredAll, 0)),
                  std::to_string(child_uint(t, kTagKnownfileReqCount, 0)),
                  std::to_string(child_uint(t, kTagKnownfileReqCountAll, 0)),
                  std::to_string(child_uint(t, kTagKnownfileAcceptCount, 0)),
                  std::to_string(child_uint(t, kTagKnownfileAcceptCountAll, 0))});
}

// The contract's labels of info shared, in order.
void print_shared_info(Context* ctx, const Tag& entry) {
  const std::vector<Tag>& t = entry.children;
  print_line(ctx, "Name", entry_name(entry));
  print_line(ctx, "Hash", entry_hash(entry));
  print_line(ctx, "Size", std::to_string(child_uint(t, kTagPartfileSizeFull, 0)));
  print_line(ctx, "Priority", priority_name(child_uint(t, kTagKnownfilePrio, 1)));
  print_line(ctx, "Transferred", std::to_string(child_uint(t, kTagKnownfileXferred, 0)));
  print_line(ctx, "Transferred all", std::to_string(child_uint(t, kTagKnownfileXferredAll, 0)));
  print_line(ctx, "Requests", std::to_string(child_uint(t, kTagKnownfileReqCount, 0)));
  print_line(ctx, "Requests all", std::to_string(child_uint(t, kTagKnownfileReqCountAll, 0)));
  print_line(ctx, "Accepted", std::to_string(child_uint(t, kTagKnownfileAcceptCount, 0)));
  print_line(ctx, "Accepted all", std::to_string(child_uint(t, kTagKnownfileAcceptCountAll, 0)));
  print_line(ctx, "Link", child_string(t, kTagPartfileEd2kLink));
}

std::string client_hash(const Tag& entry) {
  const Tag* hash = find(entry.children, kTagClientHash);
  return hash == nullptr ? std::string() : read_hash_hex(*hash);
}

std::vector<std::string> upload_fields(const Tag& entry) {
  const std::vector<Tag>& t = entry.children;
  std::uint64_t speed = child_uint(t, kTagClientUpSpeed, 0);
  return {client_hash(entry), child_string(t, kTagClientName), child_string(t, kTagPartfileName),
          std::to_string(child_uint(t, kTagPartfileSizeXfer, child_uint(t, kTagClientUploadSession, 0))),
          std::to_string(speed), std::to_string(child_uint(t, kTagClientWaitTime, 0)),
          std::to_string(child_uint(t, kTagClientXferTime, 0)), speed > 0 ? "Uploading" : "Waiting"};
}

int info_upload(Context* ctx, const std::string& who) {
  static const char* const labels[] = {CONTRACT_LABELS_INFO_UL};  // in upload_fields' order
  std::vector<Tag> uploads;
  int rc = fetch_list(ctx, kOpGetUloadQueue, &uploads);
  if (rc != kExitOk) return rc;
  for (const Tag& entry : uploads) {
    if (client_hash(entry) != lower(who) && child_string(entry.children, kTagClientName) != who) continue;
    std::vector<std::string> fields = upload_fields(entry);
    for (std::size_t i = 0; i < fields.size(); ++i) print_line(ctx, labels[i], fields[i]);
    return kExitOk;
  }
  return fail(ctx, kExitRefused, "no upload goes to this client");
}

}  // namespace

int cmd_show_dl(Context* ctx, const Args&) {
  std::vector<Tag> downloads;
  int rc = fetch_downloads(ctx, &downloads);
  if (rc != kExitOk) return rc;
  for (const Tag& entry : downloads) print_download_row(ctx, entry);
  return kExitOk;
}

int cmd_show_ul(Context* ctx, const Args&) {
  std::vector<Tag> uploads;
  int rc = fetch_list(ctx, kOpGetUloadQueue, &uploads);
  if (rc != kExitOk) return rc;
  for (const Tag& entry : uploads) print_row(ctx, upload_fields(entry));
  return kExitOk;
}

int cmd_show_shared(Context* ctx, const Args&) {
  std::vector<Tag> shared;
  int rc = fetch_list(ctx, kOpGetSharedFiles, &shared);
  if (rc != kExitOk) return rc;
  for (const Tag& entry : shared) print_shared_row(ctx, entry);
  return kExitOk;
}

// The daemon keeps the downloads finished in its session in a list of its own, which only its
// update request shows (never sent, see listing.h). A finished download is a shared file by
// the same object, so the shared files' ECIDs name every one of them; the daemon drops those
// it holds and ignores the rest.
int cmd_clear_completed(Context* ctx, const Args&) {
  std::vector<Tag> shared;
  int rc = fetch_list(ctx, kOpGetSharedFiles, &shared);
  if (rc != kExitOk) return rc;
  std::vector<Tag> ids;
  for (const Tag& entry : shared) {
    std::uint64_t id = 0;
    if (read_uint(entry, &id)) ids.push_back(tag_uint_width(kTagEcid, id, kTypeUint32));
  }
  if (!ids.empty()) rc = request_noop(ctx, make_packet(kOpClearCompleted, ids), "cannot clear");
  if (rc != kExitOk) return rc;
  print_line(ctx, "Status", "Cleared the finished downloads");
  return kExitOk;
}

int cmd_info(Context* ctx, const Args& args) {
  std::string kind = args.words.empty() ? "" : lower(args.words[0]);
  if (args.words.size() < 2 || (kind != "dl" && kind != "shared" && kind != "ul")) {
    return fail(ctx, kExitUsage, "info takes dl or shared and a file hash, or ul and a client");
  }
  if (kind == "ul") return info_upload(ctx, args.rest[0]);
  std::vector<Tag> files;
  int rc = kind == "dl" ? fetch_downloads(ctx, &files) : fetch_list(ctx, kOpGetSharedFiles, &files);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(files, args.words[1]);
  if (entry == nullptr) {
    return fail(ctx, kExitRefused, std::string("the daemon has no ") +
                                       (kind == "dl" ? "download" : "shared file") + " with this hash");
  }
  if (kind == "dl") {
    print_download_info(ctx, *entry);
  } else {
    print_shared_info(ctx, *entry);
  }
  return kExitOk;
}

int cmd_filename_get(Context* ctx, const Args& args) {
  if (args.words.empty()) return fail(ctx, kExitUsage, "give a file hash or a part of a file name");
  std::string wanted = lower(args.words[0]);
  std::vector<Tag> downloads;
  int rc = fetch_known_files(ctx, &downloads);
  if (rc != kExitOk) return rc;
  std::map<std::string, int> counts;  // names in order, each with its number of files
  for (const Tag& entry : downloads) {
    std::string name = entry_name(entry);
    if (entry_hash(entry) == wanted || lower(name).find(wanted) != std::string::npos) ++counts[name];
  }
  for (const auto& name_count : counts) print_row(ctx, {name_count.first, std::to_string(name_count.second)});
  return kExitOk;
}

const char* bad_file_name(const std::string& name) {
  if (name.find_first_not_of(' ') == std::string::npos) return "the new name is empty";
  if (name.find('/') != std::string::npos) return "the new name must not hold a slash";
  if (name == "." || name == "..") return "the new name must not be a dot or two dots";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "the new name must not hold control characters";
  }
  if (name.size() > 255) return "the new name must be at most 255 bytes long";
  return nullptr;
}

namespace {

// The daemon renames a shared file on disk, in its folder: only one that lies inside the
// download area, reached without a link, with a single name. (A download's new name is
// only recorded until it is finished, in the incoming folder.)
int check_rename_allowed(Context* ctx, const std::string& hash) {
  std::vector<Tag> shared;
  int rc = fetch_list(ctx, kOpGetSharedFiles, &shared);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(shared, hash);
  if (entry == nullptr) return kExitOk;
  AreaFile file;
  std::string path = child_string(entry->children, kTagKnownfileFilename) + "/" + entry_name(*entry);
  if (const char* problem = open_area_file(paths::kDataRoot, path, &file)) return fail(ctx, kExitRefused, problem);
  return kExitOk;
}

// After a rename the daemon did not answer: the file's name as the daemon now lists it.
int check_renamed(Context* ctx, const std::string& hex, const std::string& name) {
  std::vector<Tag> files;
  int rc = fetch_known_files(ctx, &files);
  if (rc != kExitOk) return rc;
  const Tag* entry = find_by_hash(files, hex);
  if (entry != nullptr && entry_name(*entry) == name) return kExitOk;
  return fail(ctx, kExitRefused, "the daemon closed the connection without answering and kept the file's name");
}

}  // namespace

int cmd_filename_set(Context* ctx, const Args& args) {
  std::string raw;
  std::string name = args.words.size() < 2 ? "" : args.rest[0];
  if (args.words.empty() || !parse_hash_arg(args.words[0], &raw)) {
    return fail(ctx, kExitUsage, "give the file's hash (32 hex digits) and the new name");
  }
  if (const char* problem = bad_file_name(name)) return fail(ctx, kExitUsage, problem);
  int rc = check_rename_allowed(ctx, args.words[0]);
  if (rc != kExitOk) return rc;
  Packet packet = make_packet(kOpRenameFile, {tag_hash(kTagKnownfile, raw), tag_string(kTagPartfileName, name)});
  bool unconfirmed = false;
  rc = request_change(ctx, packet, "cannot rename", &unconfirmed);
  if (rc == kExitOk && unconfirmed) rc = check_renamed(ctx, args.words[0], name);
  if (rc != kExitOk) return rc;
  print_text(ctx, "File renamed successfully to " + name);
  if (unconfirmed) print_line(ctx, "Note", "the daemon closed the connection after the rename; the new name was read back");
  return kExitOk;
}

// The commands this source serves.
const Serving kTransferCommands[] = {
    {CONTRACT_CMD_SHOW_DL, cmd_show_dl, false},
    {CONTRACT_CMD_SHOW_UL, cmd_show_ul, false},
    {CONTRACT_CMD_SHOW_SHARED, cmd_show_shared, false},
    {CONTRACT_CMD_CLEAR_COMPLETED, cmd_clear_completed, false},
    {CONTRACT_CMD_INFO_DL, cmd_info, true},
    {CONTRACT_CMD_INFO_UL, cmd_info, true},
    {CONTRACT_CMD_INFO_SHARED, cmd_info, true},
    {CONTRACT_CMD_FILENAME_GET, cmd_filename_get, false},
    {CONTRACT_CMD_FILENAME_SET, cmd_filename_set, false},
};
EC_COMMAND_FAMILY(kTransferFamily, kTransferCommands);

}  // namespace ec

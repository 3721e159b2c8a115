#include "ecclient/listing.h"

#include <algorithm>
#include <utility>

namespace ec {
namespace {

std::uint8_t reply_opcode(std::uint8_t request_opcode) {
  if (request_opcode == kOpGetDloadQueue) return kOpDloadQueue;
  if (request_opcode == kOpGetUloadQueue) return kOpUloadQueue;
  return kOpSharedFiles;
}

const Tag* known_id(const Context& ctx, const std::string& hex) {
  if (ctx.download_ids == nullptr) return nullptr;
  auto known = ctx.download_ids->by_hash.find(lower(hex));
  return known == ctx.download_ids->by_hash.end() ? nullptr : &known->second;
}

// A list request with these tags (a detail level, ids), and the entries of its reply.
int ask_list(Context* ctx, std::uint8_t opcode, std::vector<Tag> tags, std::vector<Tag>* entries) {
  Packet reply;
  int rc = request(ctx, make_packet(opcode, std::move(tags)), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode != reply_opcode(opcode)) return fail(ctx, kExitRefused, "unexpected reply to a list request");
  *entries = std::move(reply.tags);
  return kExitOk;
}

}  // namespace

int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries) {
  return ask_list(ctx, opcode, {}, entries);
}

void forget_download_fields(DownloadIds* ids) {
  if (ids == nullptr) return;
  ids->fields_by_id.clear();
  ids->fields_kept = false;
}

namespace {

bool entry_id(const Tag& entry, std::uint64_t* id) { return !entry.data.empty() && read_uint(entry, id); }

bool fields_current(const DownloadIds& ids) {
  return ids.fields_kept && ids.clock_ms() - ids.fields_since_ms < kDownloadFieldsMaxAgeMs;
}

void keep_fields(DownloadIds* ids, const std::vector<Tag>& entries) {
  forget_download_fields(ids);
  for (const Tag& entry : entries) {
    std::uint64_t id = 0;
    if (!entry_id(entry, &id)) return;  // nothing to ask by: the next listing is whole again
    ids->fields_by_id[id] = entry.children;
  }
  ids->fields_kept = true;
  ids->fields_since_ms = ids->clock_ms();
}

// Whether the kept fields of a download may differ from what a full listing gives now (see
// listing.h): a transfer that ended or data received since.
bool transfer_moved(const std::vector<Tag>& kept, const std::vector<Tag>& changing) {
  if (find(changing, kTagPartfileSpeed) != nullptr) return false;  // the transfer's figures are in
  if (child_uint(kept, kTagPartfileSpeed, 0) > 0 || child_uint(kept, kTagPartfileSourceCountXfer, 0) > 0) return true;
  const Tag* before = find(kept, kTagPartfileLastRecv);
  const Tag* now = find(changing, kTagPartfileLastRecv);
  return before == nullptr || now == nullptr || before->data != now->data;
}

// The ids to ask at full detail: those not kept, and those whose transfer moved.
std::vector<Tag> ids_to_ask(const DownloadIds& ids, const std::vector<Tag>& changing) {
  std::vector<Tag> ask;
  for (const Tag& entry : changing) {
    std::uint64_t id = 0;
    entry_id(entry, &id);
    auto kept = ids.fields_by_id.find(id);
    if (kept == ids.fields_by_id.end() || transfer_moved(kept->second, entry.children)) {
      Tag by_id = entry;
      by_id.children.clear();
      ask.push_back(by_id);
    }
  }
  return ask;
}

// The kept fields in their order, each that the changing level holds taken from it (in
// place), and the changing level's fields not kept added at the end. Both replies list the
// fields in the same order, so each is mostly found at the next place; one that is not (left
// out, or out of order) is looked up by name: the first free place from the next one on, else
// the first free place.
void refresh_fields(std::vector<Tag>* kept, std::vector<Tag> changing) {
  const std::size_t none = changing.size();
  std::vector<std::pair<std::uint16_t, std::size_t>> places(changing.size());  // by name, then place
  for (std::size_t i = 0; i < changing.size(); ++i) places[i] = {changing[i].name, i};
  std::sort(places.begin(), places.end());
  std::vector<bool> taken(changing.size(), false);
  std::size_t next = 0;
  for (Tag& field : *kept) {
    std::size_t i = none;
    if (next < changing.size() && !taken[next] && changing[next].name == field.name) {
      i = next;
    } else {
      std::size_t first_free = none;
      for (auto p = std::lower_bound(places.begin(), places.end(), std::make_pair(field.name, std::size_t{0}));
           p != places.end() && p->first == field.name; ++p) {
        if (taken[p->second]) continue;
        if (first_free == none) first_free = p->second;
        if (p->second >= next) {
          i = p->second;
          break;
        }
      }
      if (i == none) i = first_free;
    }
    if (i == none) continue;
    field = std::move(changing[i]);
    taken[i] = true;
    next = i + 1;
  }
  for (std::size_t i = 0; i < changing.size(); ++i) {
    if (!taken[i]) kept->push_back(std::move(changing[i]));
  }
}

// The listing from the changing level and the kept fields, each download asked whole taken
// as the daemon gave it (it is the newer); the record follows the listing.
void merge_downloads(DownloadIds* ids, std::vector<Tag> changing, std::vector<Tag> asked,
                     std::vector<Tag>* entries) {
  std::unordered_map<std::uint64_t, Tag*> whole;
  for (Tag& entry : asked) {
    std::uint64_t id = 0;
    if (entry_id(entry, &id)) whole[id] = &entry;
  }
  std::unordered_map<std::uint64_t, std::vector<Tag>> listed;
  listed.reserve(changing.size());
  entries->clear();
  for (Tag& entry : changing) {
    std::uint64_t id = 0;
    entry_id(entry, &id);
    auto fresh = whole.find(id);
    auto kept = ids->fields_by_id.find(id);
    if (fresh != whole.end()) {
      entry = std::move(*fresh->second);
      listed[id] = entry.children;
    } else if (kept != ids->fields_by_id.end()) {
      refresh_fields(&kept->second, std::move(entry.children));
      entry.children = kept->second;
      listed[id] = std::move(kept->second);
    } else {
      continue;  // asked whole, and gone between the two requests
    }
    entries->push_back(std::move(entry));
  }
  ids->fields_by_id = std::move(listed);  // ids no longer listed go
}

// A listing from the changing level: one request, and one more for the downloads to ask whole.
int fetch_composed(Context* ctx, std::vector<Tag>* entries) {
  std::vector<Tag> changing, asked;
  int rc = ask_list(ctx, kOpGetDloadQueue, {tag_uint(kTagDetailLevel, kDetailUpdate)}, &changing);
  if (rc != kExitOk) return rc;
  auto has_id = [](const Tag& entry) {
    std::uint64_t id = 0;
    return entry_id(entry, &id);
  };
  if (!std::all_of(changing.begin(), changing.end(), has_id)) {
    forget_download_fields(ctx->download_ids);  // one with nothing to ask it by: a whole listing
    return fetch_list(ctx, kOpGetDloadQueue, entries);
  }
  std::vector<Tag> ask = ids_to_ask(*ctx->download_ids, changing);
  if (!ask.empty()) rc = ask_list(ctx, kOpGetDloadQueue, std::move(ask), &asked);
  if (rc != kExitOk) return rc;
  merge_downloads(ctx->download_ids, std::move(changing), std::move(asked), entries);
  return kExitOk;
}

void note_ids(DownloadIds* ids, const std::vector<Tag>& entries) {
  ids->by_hash.clear();
  ids->by_hash.reserve(entries.size());
  for (const Tag& entry : entries) {
    std::string hash = entry_hash(entry);
    if (hash.empty() || entry.data.empty()) continue;  // no id to ask by
    Tag& id = ids->by_hash[hash];
    id.name = entry.name;
    id.type = entry.type;
    id.data = entry.data;
  }
}

}  // namespace

int fetch_downloads(Context* ctx, std::vector<Tag>* entries) {
  DownloadIds* ids = ctx->download_ids;
  if (ids == nullptr) return fetch_list(ctx, kOpGetDloadQueue, entries);
  bool composed = fields_current(*ids);
  int rc = composed ? fetch_composed(ctx, entries) : fetch_list(ctx, kOpGetDloadQueue, entries);
  if (rc != kExitOk) {
    forget_download_fields(ids);
    return rc;
  }
  if (!composed) keep_fields(ids, *entries);
  note_ids(ids, *entries);
  return kExitOk;
}

int fetch_download(Context* ctx, const std::string& hex, std::vector<Tag>* entries) {
  if (const Tag* id = known_id(*ctx, hex)) {
    int rc = ask_list(ctx, kOpGetDloadQueue, {*id}, entries);
    if (rc != kExitOk) return rc;
    if (find_by_hash(*entries, hex) != nullptr) return kExitOk;  // else it has gone: the whole queue says so
  }
  return fetch_downloads(ctx, entries);
}

int fetch_known_files(Context* ctx, std::vector<Tag>* entries, std::size_t* downloads) {
  std::vector<Tag> shared;
  int rc = fetch_downloads(ctx, entries);
  if (downloads != nullptr) *downloads = entries->size();
  if (rc == kExitOk) rc = fetch_list(ctx, kOpGetSharedFiles, &shared);
  if (rc != kExitOk) return rc;
  entries->insert(entries->end(), shared.begin(), shared.end());
  return kExitOk;
}

std::string entry_hash(const Tag& entry) {
  const Tag* hash = find(entry.children, kTagPartfileHash);
  return hash == nullptr ? std::string() : read_hash_hex(*hash);
}

std::string entry_name(const Tag& entry) { return child_string(entry.children, kTagPartfileName); }

const Tag* find_by_hash(const std::vector<Tag>& entries, const std::string& hex) {
  std::string wanted = lower(hex);
  for (const Tag& entry : entries) {
    if (!wanted.empty() && entry_hash(entry) == wanted) return &entry;
  }
  return nullptr;
}

}  // namespace ec

#include "ecclient/listing.h"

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

}  // namespace

int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries) {
  Packet reply;
  int rc = request(ctx, make_packet(opcode), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode != reply_opcode(opcode)) return fail(ctx, kExitRefused, "unexpected reply to a list request");
  *entries = std::move(reply.tags);
  return kExitOk;
}

int fetch_downloads(Context* ctx, std::vector<Tag>* entries) {
  int rc = fetch_list(ctx, kOpGetDloadQueue, entries);
  if (rc != kExitOk || ctx->download_ids == nullptr) return rc;
  std::map<std::string, Tag>& ids = ctx->download_ids->by_hash;
  ids.clear();
  for (const Tag& entry : *entries) {
    std::string hash = entry_hash(entry);
    if (hash.empty() || entry.data.empty()) continue;  // no id to ask by
    Tag& id = ids[hash];
    id.name = entry.name;
    id.type = entry.type;
    id.data = entry.data;
  }
  return kExitOk;
}

int fetch_download(Context* ctx, const std::string& hex, std::vector<Tag>* entries) {
  if (const Tag* id = known_id(*ctx, hex)) {
    Packet reply;
    int rc = request(ctx, make_packet(kOpGetDloadQueue, {*id}), &reply);
    if (rc != kExitOk) return rc;
    if (reply.opcode != kOpDloadQueue) return fail(ctx, kExitRefused, "unexpected reply to a list request");
    if (find_by_hash(reply.tags, hex) != nullptr) {  // else it has gone: the whole queue says so
      *entries = std::move(reply.tags);
      return kExitOk;
    }
  }
  return fetch_downloads(ctx, entries);
}

int fetch_known_files(Context* ctx, std::vector<Tag>* entries) {
  std::vector<Tag> shared;
  int rc = fetch_downloads(ctx, entries);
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

#include "ecclient/listing.h"

namespace ec {
namespace {

std::uint8_t reply_opcode(std::uint8_t request_opcode) {
  if (request_opcode == kOpGetDloadQueue) return kOpDloadQueue;
  if (request_opcode == kOpGetUloadQueue) return kOpUloadQueue;
  return kOpSharedFiles;
}

// GET_UPDATE at the incremental level: on a fresh connection it holds everything, with the
// ECIDs that some requests need; on a kept connection only the changes, which the run's
// update tree merges back into the whole. Downloads are top-level PARTFILE tags; servers sit
// in a SERVER container.
int fetch_update(Context* ctx, Packet* reply) {
  int rc = request(ctx, make_packet(kOpGetUpdate, {tag_uint(kTagDetailLevel, kDetailIncUpdate)}),
                   reply);
  if (rc != kExitOk) return rc;
  if (reply->opcode != kOpSharedFiles) {
    ctx->broken = true;  // the daemon's idea of what this connection has seen is unknown now
    return fail(ctx, kExitRefused, "unexpected reply to update");
  }
  if (ctx->updates != nullptr) ctx->updates->apply(&reply->tags);
  return kExitOk;
}

}  // namespace

int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries) {
  Packet reply;
  std::vector<Tag> tags;
  if (opcode == kOpGetDloadQueue) tags.push_back(tag_uint(kTagDetailLevel, kDetailCmd));
  int rc = request(ctx, make_packet(opcode, tags), &reply);
  if (rc != kExitOk) return rc;
  if (reply.opcode != reply_opcode(opcode)) return fail(ctx, kExitRefused, "unexpected reply to a list request");
  *entries = std::move(reply.tags);
  return kExitOk;
}

int fetch_downloads(Context* ctx, std::vector<Tag>* entries) {
  Packet reply;
  int rc = fetch_update(ctx, &reply);
  if (rc != kExitOk) return rc;
  entries->clear();
  for (Tag& tag : reply.tags) {
    if (tag.name == kTagPartfile) entries->push_back(std::move(tag));
  }
  return kExitOk;
}

int fetch_completed(Context* ctx, std::vector<Tag>* entries) {
  std::vector<Tag> all;
  int rc = fetch_downloads(ctx, &all);
  if (rc != kExitOk) return rc;
  entries->clear();
  for (Tag& tag : all) {
    if (child_uint(tag.children, kTagPartfileStatus, 0) == kStatusComplete) entries->push_back(std::move(tag));
  }
  return kExitOk;
}

int fetch_update_servers(Context* ctx, std::vector<Tag>* entries) {
  Packet reply;
  int rc = fetch_update(ctx, &reply);
  if (rc != kExitOk) return rc;
  entries->clear();
  const Tag* container = find(reply.tags, kTagServer);
  if (container != nullptr) *entries = container->children;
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

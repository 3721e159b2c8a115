#include "ecclient/listing.h"

namespace ec {
namespace {

std::uint8_t reply_opcode(std::uint8_t request_opcode) {
  if (request_opcode == kOpGetDloadQueue) return kOpDloadQueue;
  if (request_opcode == kOpGetUloadQueue) return kOpUloadQueue;
  return kOpSharedFiles;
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

// Fetching the daemon's lists (downloads, uploads, shared files, the update tree) and
// picking entries out of them.
#pragma once

#include <string>
#include <vector>

#include "ecclient/client.h"

namespace ec {

// The entries of a list reply: GET_DLOAD_QUEUE, GET_ULOAD_QUEUE or GET_SHARED_FILES.
int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries);
// Every download, the finished ones included (the download queue leaves them out): the
// PARTFILE entries of one GET_UPDATE, which costs the daemon about what the queue does.
int fetch_downloads(Context* ctx, std::vector<Tag>* entries);
// Finished downloads: the PARTFILE entries of GET_UPDATE whose status is complete.
int fetch_completed(Context* ctx, std::vector<Tag>* entries);
// The server entries (with ECIDs) of GET_UPDATE.
int fetch_update_servers(Context* ctx, std::vector<Tag>* entries);

// The entry whose PARTFILE_HASH is the hex text (either case), or nullptr.
const Tag* find_by_hash(const std::vector<Tag>& entries, const std::string& hex);
std::string entry_hash(const Tag& entry);
std::string entry_name(const Tag& entry);

inline constexpr std::uint64_t kStatusComplete = 9;

}  // namespace ec

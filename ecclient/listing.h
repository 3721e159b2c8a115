// Fetching the daemon's lists (downloads, uploads, shared files) and picking entries out of
// them.
//
// Only the list requests that the daemon's own client and web interface send are used. The
// daemon's update request (GET_UPDATE), which also holds the downloads finished in its
// session, is never sent: once such a finished download has been cancelled (by any client),
// the daemon builds that reply from the deleted file and stops on an assertion.
#pragma once

#include <string>
#include <vector>

#include "ecclient/client.h"

namespace ec {

// The entries of a list reply: GET_DLOAD_QUEUE (unfinished downloads, at the daemon's full
// detail, asked exactly as its own client asks), GET_ULOAD_QUEUE or GET_SHARED_FILES.
int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries);

// The entry whose PARTFILE_HASH is the hex text (either case), or nullptr.
const Tag* find_by_hash(const std::vector<Tag>& entries, const std::string& hex);
std::string entry_hash(const Tag& entry);
std::string entry_name(const Tag& entry);

inline constexpr std::uint64_t kStatusCompleting = 8;
inline constexpr std::uint64_t kStatusComplete = 9;

}  // namespace ec

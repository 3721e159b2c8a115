// Fetching the daemon's lists (downloads, uploads, shared files) and picking entries out of
// them.
//
// Only the list requests that the daemon's own client and web interface send are used. The
// daemon's update request (GET_UPDATE), which also holds the downloads finished in its
// session, is never sent: once such a finished download has been cancelled (by any client),
// the daemon builds that reply from the deleted file and stops on an assertion. Nor is a
// list asked at the incremental detail level (only the changes since the connection's last
// reply): the daemon serves that level only through its update request, and asked for its
// download queue or shared files at it, it logs an assertion and closes the connection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ecclient/client.h"

namespace ec {

// The entries of a list reply: GET_DLOAD_QUEUE (unfinished downloads, at the daemon's full
// detail, asked exactly as its own client asks), GET_ULOAD_QUEUE or GET_SHARED_FILES.
int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries);

// The resident helper's record of the daemon's id for each download hash, kept between its
// runs (an id names one download for the daemon's whole run). An action on one download then
// asks the daemon for that download alone instead of building its whole queue: on a queue of
// a thousand downloads, about 0.5 ms of the daemon's time instead of 60 ms.
struct DownloadIds {
  std::map<std::string, Tag> by_hash;  // lowercase hex -> an entry's own value (name, type, data)
};

// The unfinished downloads at full detail (fetch_list), noting their ids when the run has a
// record of them.
int fetch_downloads(Context* ctx, std::vector<Tag>* entries);
// The download with this hash (hex) at full detail, found in *entries with find_by_hash: when
// the run knows its id, only that download is asked for; otherwise, or when that download has
// gone, the whole queue as fetch_downloads gives it.
int fetch_download(Context* ctx, const std::string& hex, std::vector<Tag>* entries);
// Every file the daemon knows: the unfinished downloads (fetch_downloads), then the shared
// files, where the finished downloads are.
int fetch_known_files(Context* ctx, std::vector<Tag>* entries);

// The entry whose PARTFILE_HASH is the hex text (either case), or nullptr.
const Tag* find_by_hash(const std::vector<Tag>& entries, const std::string& hex);
std::string entry_hash(const Tag& entry);
std::string entry_name(const Tag& entry);

inline constexpr std::uint64_t kStatusCompleting = 8;
inline constexpr std::uint64_t kStatusComplete = 9;

}  // namespace ec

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
#include <unordered_map>
#include <string>
#include <vector>

#include "base/base.h"
#include "ecclient/client.h"

namespace ec {

// The entries of a list reply: GET_DLOAD_QUEUE (unfinished downloads, at the daemon's full
// detail, asked exactly as its own client asks), GET_ULOAD_QUEUE or GET_SHARED_FILES.
int fetch_list(Context* ctx, std::uint8_t opcode, std::vector<Tag>* entries);

// The resident helper's record of the downloads it listed, kept between its runs on one
// connection. By hash, the daemon's id of each (an id names one download for the daemon's
// whole run): an action on one download then asks the daemon for that download alone instead
// of building its whole queue (on a queue of a thousand, about 0.5 ms of the daemon's time
// instead of 60 ms).
//
// By id, each download's fields as last listed. A listing then asks the daemon's cheaper
// "changing fields" level (a third of the daemon's time at full detail) and takes the fields
// that level leaves out from here; downloads not in the record are asked at full detail, by
// their ids, in one request. What that level leaves out, on amuled 2.3.3 (downloads waiting,
// paused, with a priority, renamed, transferring):
//   constant for a download: hash, size, part file name ("001.part"), part file number;
//   changed by a rename: name and ed2k link;
//   changed while a source sends data: transferred, done and speed (the cheaper level holds
//     them exactly while some source transfers), the gap list and the A4AF sources;
//   changed by another client's comment or rating on the file (0x040E, 0x040F).
// Status, stopped, priority, category and the source counts are in the cheaper level. So a
// composed listing shows the same as a full one except for a rename made by another client
// (and the fields no command prints), which shows once the record is renewed: on a new
// connection, after any command of ours other than those that only read or pause, resume or
// set a priority (forget_download_fields), and when it is older than kDownloadFieldsMaxAgeMs.
// A download that the cheaper level lists without a transfer is asked at full detail again
// when its last fields showed one or its time of last reception has moved since: its last
// bytes and its speed of 0 show at once.
inline constexpr std::int64_t kDownloadFieldsMaxAgeMs = 30 * 1000;

struct DownloadIds {
  std::unordered_map<std::string, Tag> by_hash;  // lowercase hex -> an entry's own value (name, type, data)
  std::unordered_map<std::uint64_t, std::vector<Tag>> fields_by_id;  // daemon id -> the entry's fields
  bool fields_kept = false;  // fields_by_id holds the whole queue, read at fields_since_ms
  std::int64_t fields_since_ms = 0;
  std::int64_t (*clock_ms)() = base_monotonic_ms;  // the tests set their own
};

// Renews the record: the next listing asks for every download at full detail.
void forget_download_fields(DownloadIds* ids);

// The unfinished downloads at full detail (fetch_list). In a run with the helper's record,
// their ids are noted and, while the record holds, the listing is composed as described above.
int fetch_downloads(Context* ctx, std::vector<Tag>* entries);
// The download with this hash (hex) at full detail, found in *entries with find_by_hash: when
// the run knows its id, only that download is asked for; otherwise, or when that download has
// gone, the whole queue as fetch_downloads gives it.
int fetch_download(Context* ctx, const std::string& hex, std::vector<Tag>* entries);
// Every file the daemon knows: the unfinished downloads (fetch_downloads), then the shared
// files, where the finished downloads are.
// *downloads, when given, is how many of the entries are downloads.
int fetch_known_files(Context* ctx, std::vector<Tag>* entries, std::size_t* downloads = nullptr);

// The entry whose PARTFILE_HASH is the hex text (either case), or nullptr.
const Tag* find_by_hash(const std::vector<Tag>& entries, const std::string& hex);
std::string entry_hash(const Tag& entry);
std::string entry_name(const Tag& entry);

inline constexpr std::uint64_t kStatusCompleting = 8;
inline constexpr std::uint64_t kStatusComplete = 9;

}  // namespace ec

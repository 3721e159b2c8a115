// Uploads are derived from the shared files and the time since the daemon connected:
// the first two shared files (by name) are being uploaded, the third peer waits.
#include <algorithm>
#include <string>
#include <vector>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// Derives the upload list on demand from the shared table and the seconds since "connected_at",
// storing nothing. Up to three shared files are taken by name. The first min(2, number of shared
// files) hold a slot and split the upload rate equally, each capped at its file size. Peer hash
// and name come from the file hash, so the same file shows the same peer on every run.
const char* const kPeerNames[] = {"Quokka 2.3", "river-otter", "Stellar <i>Peer</i>",
                                  "M\xC3\xBCller's box"};
constexpr int kUploadSlots = 2;
constexpr int kListedPeers = 3;

Upload make_upload(const std::string& hash, const std::string& name, int index) {
  Upload u;
  u.file_hash = hash;
  u.filename = name;
  u.client_hash = name_hash(hash + "/peer");
  // The first two hash characters pick the peer name, offset by the row index, and a base wait of
  // 5 to 119 seconds.
  unsigned pick = (unsigned)(u.client_hash[0] + u.client_hash[1]);
  u.client_name = kPeerNames[(pick + (unsigned)index) % 4];
  u.waited_s = 5 + pick % 115;
  return u;
}

}  // namespace

std::vector<Upload> current_uploads(Ctx& ctx) {
  std::vector<Upload> list;
  if (!is_connected(ctx)) return list;
  int64_t since = std::max<int64_t>(0, (ctx.now_ms - kv_int(ctx, "connected_at")) / 1000);
  Query count(ctx.db, "SELECT COUNT(*) FROM shared");
  int64_t slots = count.row() ? std::min<int64_t>(kUploadSlots, count.col_num(0)) : 0;
  Query q(ctx.db, "SELECT hash, name, size FROM shared ORDER BY name LIMIT ?");
  q.num(1, kListedPeers);
  for (int i = 0; q.row(); ++i) {
    Upload u = make_upload(q.col_text(0), q.col_text(1), i);
    int64_t size = q.col_num(2);
    if (i < slots) {
      int64_t share = upload_rate(ctx) / slots;
      // For example, a rate of 1000 over 2 slots gives 500 a second, so after 10 s a slot shows
      // 5000 bytes. At the file size, speed drops to 0 and the state becomes "Finished".
      u.uploaded = std::min(size, share * since);
      u.speed = u.uploaded < size ? share : 0;
      u.xfer_s = since;
      u.state = u.uploaded < size ? "Uploading" : "Finished";
    } else {
      u.waited_s += since;
      u.state = "Waiting";
    }
    list.push_back(u);
  }
  return list;
}

}  // namespace sim

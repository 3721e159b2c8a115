// Downloads advance lazily: each run moves them on by the time since the last run,
// within the download limit, and a finished download becomes a shared file.
#include <algorithm>
#include <string>
#include <vector>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

constexpr int64_t kUnlimitedRate = 100LL * 1024 * 1024;  // limit 0: 100 MB/s
constexpr int64_t kMaxElapsedMs = 24LL * 3600 * 1000;
constexpr int kMaxActive = 4;

struct Active {
  std::string hash;
  int64_t remaining;
};

int64_t rate_of(Ctx& ctx, const char* key) {
  int64_t limit = kv_int(ctx, key);
  return limit <= 0 ? kUnlimitedRate : limit * 1024;
}

void share_download(Ctx& ctx, const std::string& hash) {
  Query q(ctx.db,
          "INSERT OR IGNORE INTO shared SELECT hash, name, size, 'Normal', 0, 0, 0"
          " FROM downloads WHERE hash = ?");
  q.text(1, hash).run();
}

std::vector<Active> active_with_remaining(Ctx& ctx) {
  std::vector<Active> list;
  for (const std::string& hash : active_downloads(ctx)) {
    Query q(ctx.db, "SELECT size - done FROM downloads WHERE hash = ?");
    q.text(1, hash);
    if (q.row()) list.push_back({hash, q.col_num(0)});
  }
  std::sort(list.begin(), list.end(),
            [](const Active& a, const Active& b) { return a.remaining < b.remaining; });
  return list;
}

// Shares the byte budget out evenly; what a nearly finished file leaves goes to the rest.
int64_t distribute(Ctx& ctx, std::vector<Active>& list, int64_t budget) {
  int64_t given_total = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    int64_t share = budget / (int64_t)(list.size() - i);
    int64_t give = std::min(share, list[i].remaining);
    budget -= give;
    given_total += give;
    Query q(ctx.db, "UPDATE downloads SET done = done + ? WHERE hash = ?");
    q.num(1, give).text(2, list[i].hash).run();
    if (give == list[i].remaining) share_download(ctx, list[i].hash);
  }
  return given_total;
}

}  // namespace

int64_t download_rate(Ctx& ctx) { return rate_of(ctx, "max_down"); }
int64_t upload_rate(Ctx& ctx) { return rate_of(ctx, "max_up"); }

bool is_connected(Ctx& ctx) {
  return !kv_get(ctx, "ed2k_server").empty() || kv_get(ctx, "kad") == "1";
}

std::vector<std::string> active_downloads(Ctx& ctx) {
  std::vector<std::string> hashes;
  Query q(ctx.db,
          "SELECT hash FROM downloads WHERE paused = 0 AND done < size ORDER BY"
          " CASE priority WHEN 'High' THEN 0 WHEN 'Low' THEN 2 ELSE 1 END, seq LIMIT ?");
  q.num(1, kMaxActive);
  while (q.row()) hashes.push_back(q.col_text(0));
  return hashes;
}

void advance_downloads(Ctx& ctx) {
  int64_t elapsed = ctx.now_ms - kv_int(ctx, "last_tick");
  if (!service_on(ctx) || elapsed < 0) {
    kv_set_int(ctx, "last_tick", ctx.now_ms);
    return;
  }
  std::vector<Active> list = active_with_remaining(ctx);
  if (list.empty()) {
    kv_set_int(ctx, "last_tick", ctx.now_ms);
    return;
  }
  int64_t budget = download_rate(ctx) * std::min(elapsed, kMaxElapsedMs) / 1000;
  if (budget <= 0) return;  // keep the start time so that short runs add up
  int64_t given = distribute(ctx, list, budget);
  kv_set_int(ctx, "downloaded_total", kv_int(ctx, "downloaded_total") + given);
  kv_set_int(ctx, "last_tick", ctx.now_ms);
}

}  // namespace sim

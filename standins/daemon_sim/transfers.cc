// Downloads and shared files: listings, housekeeping, pause/resume/cancel, priorities.
#include <algorithm>
#include <string>
#include <vector>

#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

// Prints the download, upload and shared-file listings as tab-separated rows, and serves the
// commands that pause, resume, cancel, clear, delete and reprioritize entries in the downloads and
// shared tables. Downloads are found by hash in any case or by exact name through find_file.
// control_target turns a miss into a kExitRefused failure. download_figures derives a row's state,
// speed and time left from the active list and the download rate, so the listing and the details
// agree. The shared listing adds the live uploads from current_uploads to the totals stored per
// file.
struct PriorityWord {
  const char* word;
  const char* shown;
};

// The matching shown text, not the typed word, is what goes into the priority columns and the
// replies.
const PriorityWord kDlPriorities[] = {
    {"auto", "Auto"}, {"high", "High"}, {"low", "Low"}, {"normal", "Normal"}};
const PriorityWord kSharedPriorities[] = {
    {"verylow", "Very low"}, {"low", "Low"},   {"normal", "Normal"},   {"high", "High"},
    {"veryhigh", "Very high"}, {"auto", "Auto"}, {"release", "Release"}};

template <size_t N>
const char* shown_priority(const PriorityWord (&table)[N], const std::string& word) {
  for (const PriorityWord& p : table) {
    if (word == p.word) return p.shown;
  }
  return nullptr;
}

// Reads columns in the order cmd_show_dl selects them. It prints name, lower-case hash, percent,
// sources (0 once complete), done, size, state, priority, speed and seconds left.
std::string dl_row(Ctx& ctx, Query& q, const std::vector<std::string>& active) {
  std::string hash = q.col_text(1);
  int64_t size = q.col_num(2), done = q.col_num(3);
  DownloadFigures f = download_figures(ctx, hash, size, done, q.col_num(5) != 0, active);
  return q.col_text(0) + "\t" + shown_hash(hash) + "\t" + fmt_ratio(done, size) + "\t" +
         to_str(done >= size ? 0 : q.col_num(4)) + "\t" + to_str(done) + "\t" + to_str(size) +
         "\t" + f.status + "\t" + q.col_text(6) + "\t" + fmt_speed(f.speed) + "\t" + f.remaining + "\n";
}

// Looks up a download for a control command and prints the error if there is none.
bool control_target(Ctx& ctx, const std::string& key, std::string* hash, std::string* name) {
  if (find_file(ctx, false, key, hash, name)) return true;
  fail(ctx, kExitRefused, "no download has that hash or name.");
  return false;
}

bool is_complete(Ctx& ctx, const std::string& hash) {
  Query q(ctx.db, "SELECT done >= size FROM downloads WHERE hash = ?");
  q.text(1, hash);
  return q.row() && q.col_num(0) != 0;
}

void set_paused(Ctx& ctx, const Args& args, int paused) {
  std::string hash, name;
  // The key is all the text after the command word, so names with blanks match.
  if (!control_target(ctx, text_after_words(args.text, 1), &hash, &name)) return;
  if (is_complete(ctx, hash)) {
    fail(ctx, kExitRefused, "that download is complete.");
    return;
  }
  Query q(ctx.db, "UPDATE downloads SET paused = ? WHERE hash = ?");
  q.num(1, paused).text(2, hash).run();
  ctx.out += "File: " + name + "\nResult: " + (paused ? "paused" : "resumed") + "\n";
}

}  // namespace

DownloadFigures download_figures(Ctx& ctx, const std::string& hash, int64_t size, int64_t done,
                                 bool paused, const std::vector<std::string>& active) {
  bool running = std::find(active.begin(), active.end(), hash) != active.end();
  DownloadFigures f;
  // The download rate is split evenly among the active downloads: a rate of 300 with 3 active
  // gives each 100 bytes a second. Paused, waiting or complete rows get 0.
  f.speed = running && done < size ? download_rate(ctx) / (int64_t)active.size() : 0;
  f.status = done >= size ? "Complete" : paused ? "Paused" : running ? "Downloading" : "Waiting";
  // Seconds left round up: 250 bytes left at 100 a second gives (250 + 99) / 100 = 3.
  f.remaining = done >= size ? "0" : f.speed > 0 ? to_str((size - done + f.speed - 1) / f.speed) : "-";
  return f;
}

bool find_file(Ctx& ctx, bool shared, const std::string& key, std::string* hash,
               std::string* name) {
  // The hash is compared upper-cased, because the state keeps hashes upper-case, while the name
  // must match exactly. Only the first matching row is used.
  Query q(ctx.db, shared
                      ? "SELECT hash, name FROM shared WHERE hash = upper(?1) OR name = ?1"
                      : "SELECT hash, name FROM downloads WHERE hash = upper(?1) OR name = ?1");
  q.text(1, key);
  // An empty key is refused even though the statement was already bound.
  if (key.empty() || !q.row()) return false;
  *hash = q.col_text(0);
  *name = q.col_text(1);
  return true;
}

void cmd_show_dl(Ctx& ctx, const Args&) {
  // The active list is read once, so every row's speed is split by the same count.
  std::vector<std::string> active = active_downloads(ctx);
  Query q(ctx.db,
          "SELECT name, hash, size, done, sources, paused, priority FROM downloads ORDER BY seq");
  while (q.row()) ctx.out += dl_row(ctx, q, active);
}

void cmd_show_ul(Ctx& ctx, const Args&) {
  for (const Upload& u : current_uploads(ctx)) {
    ctx.out += shown_hash(u.client_hash) + "\t" + u.client_name + "\t" + u.filename + "\t" +
               to_str(u.uploaded) + "\t" + fmt_speed(u.speed) + "\t" + to_str(u.waited_s) + "\t" +
               to_str(u.xfer_s) + "\t" + u.state + "\n";
  }
}

void cmd_show_shared(Ctx& ctx, const Args&) {
  std::vector<Upload> uploads = current_uploads(ctx);
  Query q(ctx.db,
          "SELECT name, hash, size, priority, xferred_all, requests_all, accepted_all"
          " FROM shared ORDER BY name");
  while (q.row()) {
    int64_t xferred = 0, requests = 0, accepted = 0;
    for (const Upload& u : uploads) {
      // Each listed upload of this file adds its bytes and one request. A waiting upload is a
      // request but not an accepted one. The stored totals get these live figures added.
      if (u.file_hash != q.col_text(1)) continue;
      xferred += u.uploaded;
      requests += 1;
      accepted += u.state == "Waiting" ? 0 : 1;
    }
    ctx.out += q.col_text(0) + "\t" + shown_hash(q.col_text(1)) + "\t" + to_str(q.col_num(2)) + "\t" +
               q.col_text(3) + "\t" + to_str(xferred) + "\t" + to_str(q.col_num(4) + xferred) +
               "\t" + to_str(requests) + "\t" + to_str(q.col_num(5) + requests) + "\t" +
               to_str(accepted) + "\t" + to_str(q.col_num(6) + accepted) + "\n";
  }
}

void cmd_clear_completed(Ctx& ctx, const Args&) {
  Query q(ctx.db, "DELETE FROM downloads WHERE done >= size");
  q.run();
  // sqlite3_changes gives the rows removed by the DELETE just run, so 0 is reported when nothing
  // was complete.
  ctx.out += "Cleared: " + to_str(sqlite3_changes(ctx.db)) + " completed downloads\n";
}

void cmd_delete(Ctx& ctx, const Args& args) {
  std::string key = text_after_words(args.text, 1), hash, name;
  if (!find_file(ctx, true, key, &hash, &name)) {
    fail(ctx, kExitRefused, "no shared file has that hash or name.");
    return;
  }
  Query del(ctx.db, "DELETE FROM shared WHERE hash = ?");
  del.text(1, hash).run();
  // Only a finished download of the same file goes with it; one still in progress stays listed.
  Query dl(ctx.db, "DELETE FROM downloads WHERE hash = ? AND done >= size");
  dl.text(1, hash).run();
  ctx.out += "Deleted: " + name + "\n";
}

void cmd_cancel(Ctx& ctx, const Args& args) {
  std::string hash, name;
  if (!control_target(ctx, text_after_words(args.text, 1), &hash, &name)) return;
  Query q(ctx.db, "DELETE FROM downloads WHERE hash = ?");
  q.text(1, hash).run();
  ctx.out += "File: " + name + "\nResult: cancelled\n";
}

void cmd_pause(Ctx& ctx, const Args& args) { set_paused(ctx, args, 1); }
void cmd_resume(Ctx& ctx, const Args& args) { set_paused(ctx, args, 0); }

void cmd_priority_dl(Ctx& ctx, const Args& args) {
  std::string hash, name;
  // The priority word is the third word and the target is the text after it.
  const char* shown = args.words.size() > 2 ? shown_priority(kDlPriorities, args.words[2]) : nullptr;
  if (!shown) {
    fail(ctx, kExitWrongCall, "the priority must be auto, high, low or normal.");
    return;
  }
  // The word is checked before the lookup, so a bad priority is a wrong call even when no download
  // matches.
  if (!control_target(ctx, text_after_words(args.text, 3), &hash, &name)) return;
  Query q(ctx.db, "UPDATE downloads SET priority = ? WHERE hash = ?");
  q.text(1, shown).text(2, hash).run();
  ctx.out += "File: " + name + "\nPriority: " + shown + "\n";
}

void cmd_priority_shared(Ctx& ctx, const Args& args) {
  std::string hash, name, key = text_after_words(args.text, 3);
  const char* shown =
      args.words.size() > 2 ? shown_priority(kSharedPriorities, args.words[2]) : nullptr;
  if (!shown) {
    fail(ctx, kExitWrongCall,
         "the priority must be verylow, low, normal, high, veryhigh, auto or release.");
    return;
  }
  if (!find_file(ctx, true, key, &hash, &name)) {
    fail(ctx, kExitRefused, "no shared file has that hash or name.");
    return;
  }
  Query q(ctx.db, "UPDATE shared SET priority = ? WHERE hash = ?");
  q.text(1, shown).text(2, hash).run();
  ctx.out += "File: " + name + "\nPriority: " + shown + "\n";
}

// The commands this source serves.
const Serving kTransferCommands[] = {
    {CONTRACT_CMD_SHOW_DL, cmd_show_dl},
    {CONTRACT_CMD_SHOW_UL, cmd_show_ul},
    {CONTRACT_CMD_SHOW_SHARED, cmd_show_shared},
    {CONTRACT_CMD_CLEAR_COMPLETED, cmd_clear_completed},
    {CONTRACT_CMD_DELETE, cmd_delete},
    {CONTRACT_CMD_CANCEL, cmd_cancel},
    {CONTRACT_CMD_PAUSE, cmd_pause},
    {CONTRACT_CMD_RESUME, cmd_resume},
    {CONTRACT_CMD_PRIORITY_DL, cmd_priority_dl},
    {CONTRACT_CMD_PRIORITY_SHARED, cmd_priority_shared},
};
SIM_COMMAND_FAMILY(kTransferFamily, kTransferCommands);

}  // namespace sim

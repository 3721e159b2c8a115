// Details of one upload, download or shared file, and file names (read and rename).
#include <map>
#include <string>
#include <vector>

#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

constexpr size_t kMaxFileName = 255;
const char kNoFile[] = "no download or shared file has that hash or name.";

// Rejects a name that is empty, over 255 bytes, holds control bytes or a slash, or is "." or "..".
// The limit counts bytes, so a name in multibyte characters reaches it with fewer characters.
bool valid_file_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxFileName && !has_control_char(name) &&
         name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

void cmd_info_dl(Ctx& ctx, const Args& args) {
  // The key is all text after the first two words, so names with spaces work. ?1 is bound once and
  // matches a hash in any case through upper(), or the exact name.
  std::string key = text_after_words(args.text, 2);
  Query q(ctx.db,
          "SELECT name, hash, size, done, sources, paused, priority FROM downloads"
          " WHERE hash = upper(?1) OR name = ?1");
  q.text(1, key);
  // An empty key is refused even if some row would match it.
  if (key.empty() || !q.row()) {
    fail(ctx, kExitRefused, "no download has that hash or name.");
    return;
  }
  std::string name = q.col_text(0), hash = q.col_text(1);
  int64_t size = q.col_num(2), done = q.col_num(3);
  DownloadFigures f = download_figures(ctx, hash, size, done, q.col_num(5) != 0, active_downloads(ctx));
  // Sources shows 0 once done reaches size, for example 100 of 100 bytes, whatever count is
  // stored.
  ctx.out += "Name: " + name + "\nHash: " + shown_hash(hash) + "\nSize: " + to_str(size) +
             "\nDone: " + to_str(done) + "\nProgress: " + fmt_ratio(done, size) +
             "\nSources: " + to_str(done >= size ? 0 : q.col_num(4)) + "\nStatus: " + f.status +
             "\nPriority: " + q.col_text(6) + "\nSpeed: " + fmt_speed(f.speed) +
             "\nRemaining: " + f.remaining + "\nLink: " + ed2k_link(name, size, hash) + "\n";
}

void cmd_info_shared(Ctx& ctx, const Args& args) {
  std::string key = text_after_words(args.text, 2);
  Query q(ctx.db,
          "SELECT name, hash, size, priority, xferred_all, requests_all, accepted_all"
          " FROM shared WHERE hash = upper(?1) OR name = ?1");
  q.text(1, key);
  if (key.empty() || !q.row()) {
    fail(ctx, kExitRefused, "no shared file has that hash or name.");
    return;
  }
  std::string name = q.col_text(0), hash = q.col_text(1);
  // Live figures come from current uploads of this file: each counts as a request, and each that
  // is not Waiting counts as accepted. The "all" lines add these to the stored totals.
  int64_t xferred = 0, requests = 0, accepted = 0;
  for (const Upload& u : current_uploads(ctx)) {
    if (u.file_hash != hash) continue;
    xferred += u.uploaded;
    requests += 1;
    accepted += u.state == "Waiting" ? 0 : 1;
  }
  ctx.out += "Name: " + name + "\nHash: " + shown_hash(hash) + "\nSize: " + to_str(q.col_num(2)) +
             "\nPriority: " + q.col_text(3) + "\nTransferred: " + to_str(xferred) +
             "\nTransferred all: " + to_str(q.col_num(4) + xferred) + "\nRequests: " + to_str(requests) +
             "\nRequests all: " + to_str(q.col_num(5) + requests) + "\nAccepted: " + to_str(accepted) +
             "\nAccepted all: " + to_str(q.col_num(6) + accepted) +
             "\nLink: " + ed2k_link(name, q.col_num(2), hash) + "\n";
}

void cmd_info_ul(Ctx& ctx, const Args& args) {
  std::string key = text_after_words(args.text, 2);
  for (const Upload& u : current_uploads(ctx)) {
    // A peer matches by exact hash or name, or by hash in any case. Only the first match is
    // printed.
    if (key != u.client_hash && key != u.client_name && base::lower(key) != base::lower(u.client_hash)) {
      continue;
    }
    ctx.out += "Client hash: " + shown_hash(u.client_hash) + "\nClient name: " + u.client_name +
               "\nFile: " + u.filename + "\nUploaded: " + to_str(u.uploaded) + "\nSpeed: " +
               fmt_speed(u.speed) + "\nWaited: " + to_str(u.waited_s) +
               "\nTransfer time: " + to_str(u.xfer_s) + "\nState: " + u.state + "\n";
    return;
  }
  fail(ctx, kExitRefused, "no upload has that peer hash or name.");
}

// Rows "name TAB count": the names of the downloads and shared files whose hash is the word
// or whose name holds it (any case), each with the number of those files carrying it.
void cmd_filename_get(Ctx& ctx, const Args& args) {
  // Only the third word is used, lowercased, so a name part holding spaces cannot be searched for.
  std::string word = base::lower(args.words.size() > 2 ? args.words[2] : std::string());
  if (word.empty()) {
    fail(ctx, kExitWrongCall, "give a file hash or a part of a file name.");
    return;
  }
  std::map<std::string, int64_t> counts;
  // UNION drops rows identical in both name and hash, so a file that is both downloading and
  // shared counts once. The same name under two hashes counts twice, and the map prints names in
  // sorted order.
  Query q(ctx.db, "SELECT name, hash FROM downloads UNION SELECT name, hash FROM shared");
  while (q.row()) {
    std::string name = q.col_text(0);
    if (base::lower(q.col_text(1)) == word || base::lower(name).find(word) != std::string::npos) {
      ++counts[name];
    }
  }
  for (const auto& name_count : counts) ctx.out += name_count.first + "\t" + to_str(name_count.second) + "\n";
}

// find_file is tried with false, then true. The new name is the text after three words, so it may
// hold spaces.
void cmd_filename_set(Ctx& ctx, const Args& args) {
  std::string key = args.words.size() > 2 ? args.words[2] : std::string();
  std::string new_name = text_after_words(args.text, 3), hash, name;
  // The lookup comes before the name check, so an unknown key is reported as refused even when the
  // new name is also bad.
  if (!find_file(ctx, false, key, &hash, &name) && !find_file(ctx, true, key, &hash, &name)) {
    fail(ctx, kExitRefused, kNoFile);
  } else if (!valid_file_name(new_name)) {
    fail(ctx, kExitWrongCall, "a file name needs 1 to 255 bytes without / or control characters.");
  } else {
    // Both tables are updated by hash, so a file that is both downloading and shared is renamed in
    // each.
    Query dl(ctx.db, "UPDATE downloads SET name = ? WHERE hash = ?");
    dl.text(1, new_name).text(2, hash).run();
    Query sh(ctx.db, "UPDATE shared SET name = ? WHERE hash = ?");
    sh.text(1, new_name).text(2, hash).run();
    ctx.out += "Rename successful: " + new_name + "\n";
  }
}

// The commands this source serves.
const Serving kDetailCommands[] = {
    {CONTRACT_CMD_INFO_DL, cmd_info_dl},
    {CONTRACT_CMD_INFO_UL, cmd_info_ul},
    {CONTRACT_CMD_INFO_SHARED, cmd_info_shared},
    {CONTRACT_CMD_FILENAME_GET, cmd_filename_get},
    {CONTRACT_CMD_FILENAME_SET, cmd_filename_set},
};
SIM_COMMAND_FAMILY(kDetailFamily, kDetailCommands);

}  // namespace sim

// Details of one upload, download or shared file, and file names (read and rename).
#include <algorithm>
#include <string>
#include <vector>

#include "base/base.h"
#include "standins/daemon_sim/sim.h"

namespace sim {

namespace {

constexpr size_t kMaxFileName = 255;
const char kNoFile[] = "no download or shared file has that hash or name.";

std::string catalogue_name(const std::string& hash) {
  for (const CatalogueEntry& e : catalogue()) {
    if (name_hash(e.name) == hash) return e.name;
  }
  return std::string();
}

void add_name_row(std::vector<std::string>* names, std::string* out, const std::string& name,
                  int64_t count) {
  for (const std::string& n : *names) {
    if (n == name) return;
  }
  names->push_back(name);
  *out += name + "\t" + to_str(count) + "\n";
}

bool valid_file_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxFileName && !has_control_char(name) &&
         name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

void cmd_info_dl(Ctx& ctx, const Args& args) {
  std::string key = text_after_words(args.text, 2);
  Query q(ctx.db,
          "SELECT name, hash, size, done, sources, paused, priority FROM downloads"
          " WHERE hash = upper(?1) OR name = ?1");
  q.text(1, key);
  if (key.empty() || !q.row()) {
    fail(ctx, kExitRefused, "no download has that hash or name.");
    return;
  }
  int64_t size = q.col_num(2), done = q.col_num(3);
  std::vector<std::string> active = active_downloads(ctx);
  bool running = std::find(active.begin(), active.end(), q.col_text(1)) != active.end();
  int64_t speed = running && done < size ? download_rate(ctx) / (int64_t)active.size() : 0;
  ctx.out += "Name: " + q.col_text(0) + "\nHash: " + shown_hash(q.col_text(1)) + "\nSize: " + to_str(size) +
             "\nDone: " + to_str(done) + "\nProgress: " + fmt_ratio(done, size) +
             "\nSources: " + to_str(q.col_num(4)) + "\nPaused: " + (q.col_num(5) ? "yes" : "no") +
             "\nPriority: " + q.col_text(6) + "\nSpeed: " + fmt_speed(speed) +
             "\nType: " + file_type(q.col_text(0)) + "\n";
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
  ctx.out += "Name: " + q.col_text(0) + "\nHash: " + shown_hash(q.col_text(1)) + "\nSize: " +
             to_str(q.col_num(2)) + "\nPriority: " + q.col_text(3) + "\nTransferred all-time: " +
             to_str(q.col_num(4)) + "\nRequests all-time: " + to_str(q.col_num(5)) +
             "\nAccepted all-time: " + to_str(q.col_num(6)) + "\nType: " +
             file_type(q.col_text(0)) + "\n";
}

void cmd_info_ul(Ctx& ctx, const Args& args) {
  std::string key = text_after_words(args.text, 2);
  for (const Upload& u : current_uploads(ctx)) {
    if (key != u.client_hash && key != u.client_name && base::lower(key) != base::lower(u.client_hash)) {
      continue;
    }
    ctx.out += "Client: " + u.client_name + "\nClient hash: " + shown_hash(u.client_hash) + "\nFile: " +
               u.filename + "\nUploaded: " + to_str(u.uploaded) + "\nSpeed: " +
               fmt_speed(u.speed) + "\nWaited: " + to_str(u.waited_s) +
               "\nTransfer time: " + to_str(u.xfer_s) + "\nState: " + u.state + "\n";
    return;
  }
  fail(ctx, kExitRefused, "no upload has that peer hash or name.");
}

// Rows "name TAB count": the current name, the catalogue's name if it differs,
// and the lower-case spelling that some peers report.
void cmd_filename_get(Ctx& ctx, const Args& args) {
  std::string key = text_after_words(args.text, 2), hash, name;
  if (!find_file(ctx, false, key, &hash, &name) && !find_file(ctx, true, key, &hash, &name)) {
    fail(ctx, kExitRefused, kNoFile);
    return;
  }
  Query q(ctx.db, "SELECT sources FROM downloads WHERE hash = ?");
  q.text(1, hash);
  int64_t sources = q.row() ? q.col_num(0) : 1;
  std::vector<std::string> names;
  add_name_row(&names, &ctx.out, name, sources < 1 ? 1 : sources);
  std::string original = catalogue_name(hash);
  if (!original.empty()) add_name_row(&names, &ctx.out, original, 1);
  add_name_row(&names, &ctx.out, base::lower(name), sources / 3 + 1);
}

void cmd_filename_set(Ctx& ctx, const Args& args) {
  std::string key = args.words.size() > 2 ? args.words[2] : std::string();
  std::string new_name = text_after_words(args.text, 3), hash, name;
  if (!find_file(ctx, false, key, &hash, &name) && !find_file(ctx, true, key, &hash, &name)) {
    fail(ctx, kExitRefused, kNoFile);
  } else if (!valid_file_name(new_name)) {
    fail(ctx, kExitWrongCall, "a file name needs 1 to 255 bytes without / or control characters.");
  } else {
    Query dl(ctx.db, "UPDATE downloads SET name = ? WHERE hash = ?");
    dl.text(1, new_name).text(2, hash).run();
    Query sh(ctx.db, "UPDATE shared SET name = ? WHERE hash = ?");
    sh.text(1, new_name).text(2, hash).run();
    ctx.out += "Rename successful: " + new_name + "\n";
  }
}

}  // namespace sim

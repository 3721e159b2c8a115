// The helper's record of the downloads it listed: an action on one download through it, and
// a listing composed from the daemon's changing-fields level, print exactly what a run of its
// own prints, but for a rename made elsewhere, which shows once the record is renewed.
#include "ecclient/listing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "ecclient/commands.h"

namespace ec {
namespace {

// One download of the fake daemon: its id (the entry's own value) and the fields it reports.
struct FakeDownload {
  std::uint64_t id;
  std::string name;
  std::uint64_t stopped = 0, prio = 1;
  std::uint64_t sending = 0, done = 0, speed = 0, last_received = 0;  // sources sending data
};

std::string hash_of(std::uint64_t id) {
  char hex[33];
  std::snprintf(hex, sizeof hex, "%032llx", static_cast<unsigned long long>(id * 0x1111));
  return hex;
}

bool changing_level(const Packet& request) {
  return child_uint(request.tags, kTagDetailLevel, 0) == kDetailUpdate;
}

// What one download queue request asked for: "all", "ids:N" (N downloads by id) or
// "changing" (all, at the changing-fields level).
std::string describe(const Packet& request) {
  std::size_t ids = 0;
  for (const Tag& tag : request.tags) ids += tag.name == kTagPartfile;
  if (changing_level(request)) return ids == 0 ? "changing" : "changing ids";
  return ids == 0 ? "all" : "ids:" + std::to_string(ids);
}

// A daemon on one end of a socket pair. It answers the download queue (all downloads, or
// those whose ids are given; at full detail or, as the real daemon, at the changing-fields
// level without the constant fields, and without the transfer's figures while no source
// sends), and pauses or renames a download by hash.
class FakeDaemon {
 public:
  FakeDaemon() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    client_fd_ = fds[0];
    daemon_fd_ = fds[1];
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDaemon() {
    shutdown(daemon_fd_, SHUT_RDWR);
    thread_.join();
    close(daemon_fd_);
  }
  int client_fd() const { return client_fd_; }
  // Changes the daemon's downloads (between two runs, never during one).
  void change(const std::function<void(std::vector<FakeDownload>*)>& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    fn(&downloads_);
  }
  // The download queue requests since the last call, described.
  std::vector<std::string> take_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(requests_);
  }

 private:
  static Tag entry(const FakeDownload& d, bool changing) {
    Tag e = tag_uint(kTagPartfile, d.id);
    std::string raw;
    parse_hash(hash_of(d.id), &raw);
    if (!changing) {
      e.children = {tag_string(kTagPartfileName, d.name), tag_hash(kTagPartfileHash, raw),
                    tag_uint(kTagPartfileSizeFull, 1000)};
    }
    for (Tag field : {tag_uint(kTagPartfileStatus, 0), tag_uint(kTagPartfileStopped, d.stopped),
                      tag_uint(kTagPartfileSourceCountXfer, d.sending)}) {
      e.children.push_back(field);
    }
    if (!changing || d.sending > 0) {
      e.children.push_back(tag_uint(kTagPartfileSizeDone, d.done));
      e.children.push_back(tag_uint(kTagPartfileSpeed, d.speed));
    }
    e.children.push_back(tag_uint(kTagPartfilePrio, d.prio));
    e.children.push_back(tag_uint(kTagPartfileLastRecv, d.last_received));
    return e;
  }
  Packet answer(const Packet& in) {
    std::lock_guard<std::mutex> lock(mutex_);
    Packet out;
    out.opcode = kOpNoop;
    if (in.opcode == kOpGetUpdate) ADD_FAILURE() << "the update list was asked for";
    for (FakeDownload& d : downloads_) {
      if (in.tags.empty() || read_hash_hex(in.tags[0]) != hash_of(d.id)) continue;
      if (in.opcode == kOpPartfilePause) d.stopped = 1;
      if (in.opcode == kOpPartfileResume) d.stopped = 0;
      if (in.opcode == kOpPartfilePrioSet) d.prio = child_uint(in.tags[0].children, kTagPartfilePrio, 0);
      if (in.opcode == kOpRenameFile) d.name = child_string(in.tags, kTagPartfileName);
    }
    if (in.opcode == kOpGetSharedFiles) out.opcode = kOpSharedFiles;
    if (in.opcode != kOpGetDloadQueue) return out;
    requests_.push_back(describe(in));
    out.opcode = kOpDloadQueue;
    for (const FakeDownload& d : downloads_) {
      bool asked = find(in.tags, kTagPartfile) == nullptr;
      for (const Tag& id : in.tags) {
        std::uint64_t value = 0;
        asked |= id.name == kTagPartfile && read_uint(id, &value) && value == d.id;
      }
      if (asked) out.tags.push_back(entry(d, changing_level(in)));
    }
    return out;
  }
  void serve() {
    for (;;) {
      unsigned char header[8];
      std::uint32_t length = 0;
      if (recv(daemon_fd_, header, 8, MSG_WAITALL) != 8 || decode_header(header, &length) != 0) return;
      std::string body(length, '\0');
      if (length > 0 && recv(daemon_fd_, &body[0], length, MSG_WAITALL) != static_cast<ssize_t>(length)) return;
      Packet in;
      if (decode_body(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &in) != 0) return;
      std::string bytes;
      encode_packet(answer(in), &bytes);
      send(daemon_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
  }

  int client_fd_ = -1, daemon_fd_ = -1;
  std::mutex mutex_;
  std::vector<FakeDownload> downloads_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Runs commands on one connection to the fake daemon, with or without the helper's record of
// download ids.
struct Runner {
  Runner(FakeDaemon* daemon, DownloadIds* ids) {
    ctx_template.session.fd = daemon->client_fd();
    ctx_template.connected = true;
    ctx_template.download_ids = ids;
  }
  std::string run(const std::string& command) {
    Context ctx = ctx_template;
    execute(&ctx, command);
    return std::to_string(ctx.exit_code) + "\n" + ctx.out;
  }
  Context ctx_template;
};

// An action on one download asks the daemon for that download alone once the helper has
// listed it, and prints exactly what a run of its own prints, whatever happened in between.
TEST(DownloadIds, AnActionAsksForItsDownloadAloneOnceTheHelperKnowsIt) {
  struct Case {
    const char* what;
    std::string command;
    std::function<void(std::vector<FakeDownload>*)> change;  // after the listing
    std::vector<std::string> want_requests;                  // of the helper's run
  } cases[] = {
      {"known", "pause " + hash_of(1), nullptr, {"ids:1"}},
      {"known, upper case", "resume 0000000000000000000000000000AAAA", nullptr, {"ids:1"}},
      {"priority read back", "priority dl high " + hash_of(3), nullptr, {"ids:1"}},
      {"never listed", "pause " + hash_of(7), nullptr, {"changing"}},
      {"gone since", "pause " + hash_of(2), [](std::vector<FakeDownload>* d) { d->erase(d->begin() + 1); },
       {"ids:1", "changing"}},
      {"renamed since", "pause " + hash_of(1), [](std::vector<FakeDownload>* d) { (*d)[0].name = "z.avi"; },
       {"ids:1"}},
  };
  for (const Case& c : cases) {
    std::string outputs[2];
    for (int with_ids = 0; with_ids < 2; ++with_ids) {
      FakeDaemon daemon;
      daemon.change([](std::vector<FakeDownload>* d) { *d = {{1, "a.avi"}, {2, "b.avi"}, {3, "c.avi"}, {10, "j.avi"}}; });
      DownloadIds ids;
      Runner runner(&daemon, with_ids ? &ids : nullptr);
      runner.run("show dl");
      if (c.change) daemon.change(c.change);
      daemon.take_requests();
      outputs[with_ids] = runner.run(c.command);
      std::vector<std::string> want = with_ids ? c.want_requests : std::vector<std::string>{"all"};
      EXPECT_EQ(daemon.take_requests(), want) << c.what << (with_ids ? " (helper)" : "");
    }
    EXPECT_EQ(outputs[1], outputs[0]) << c.what;
    EXPECT_EQ(outputs[1].substr(0, 2), "0\n") << c.what;
  }
}


std::int64_t g_now_ms = 0;
std::int64_t test_clock() { return g_now_ms; }

using Change = std::function<void(std::vector<FakeDownload>*)>;

// A listing through the helper after its first one: the daemon's changing-fields level, the
// downloads it does not know (or whose transfer moved) asked whole by their ids in one request,
// and the same lines as a run of its own, but for a rename made elsewhere while the record is
// younger than its bound.
TEST(DownloadFields, AListingIsComposedFromTheChangingLevelAndTheKeptFields) {
  Change sending = [](std::vector<FakeDownload>* d) {
    (*d)[0].sending = 1, (*d)[0].done = 400, (*d)[0].speed = 100, (*d)[0].last_received = 5;
  };
  Change rename_elsewhere = [](std::vector<FakeDownload>* d) { (*d)[1].name = "renamed.avi"; };
  struct Case {
    const char* what;
    Change before;        // the daemon's state at the first listing
    Change change;        // made by another client after it
    std::string ours;     // a command of ours after it
    std::int64_t age_ms;  // the record's age at the second listing
    std::vector<std::string> want_requests;  // of the second listing
    bool want_as_full;    // what a full listing shows; else that with the old name
  } cases[] = {
      {"unchanged", nullptr, nullptr, "", 1000, {"changing"}, true},
      {"paused and priority set elsewhere", nullptr,
       [](std::vector<FakeDownload>* d) { (*d)[0].stopped = 1, (*d)[2].prio = 2; }, "", 0, {"changing"}, true},
      {"new download", nullptr, [](std::vector<FakeDownload>* d) { d->push_back({4, "d.avi"}); }, "", 0,
       {"changing", "ids:1"}, true},
      {"gone download", nullptr, [](std::vector<FakeDownload>* d) { d->erase(d->begin()); }, "", 0, {"changing"}, true},
      {"transfer going on", nullptr, sending, "", 0, {"changing"}, true},
      {"transfer ended", sending,
       [](std::vector<FakeDownload>* d) { (*d)[0].sending = 0, (*d)[0].done = 500, (*d)[0].speed = 0; }, "", 0,
       {"changing", "ids:1"}, true},
      {"data received between the listings", nullptr,
       [](std::vector<FakeDownload>* d) { (*d)[2].done = 300, (*d)[2].last_received = 9; }, "", 0,
       {"changing", "ids:1"}, true},
      {"renamed elsewhere", nullptr, rename_elsewhere, "", 29999, {"changing"}, false},
      {"renamed elsewhere, kept fields at their age bound", nullptr, rename_elsewhere, "", 30000, {"all"}, true},
      {"renamed elsewhere, then a pause of ours", nullptr, rename_elsewhere, "pause " + hash_of(1), 0,
       {"changing"}, false},
      {"renamed elsewhere, then a rename of ours", nullptr, rename_elsewhere,
       "filename set " + hash_of(3) + " mine.avi", 0, {"all"}, true},
  };
  for (const Case& c : cases) {
    FakeDaemon daemon;
    daemon.change([](std::vector<FakeDownload>* d) { *d = {{1, "a.avi"}, {2, "b.avi"}, {3, "c.avi"}}; });
    if (c.before) daemon.change(c.before);
    DownloadIds ids;
    ids.clock_ms = test_clock;
    g_now_ms = 1000000;
    Runner helper(&daemon, &ids), plain(&daemon, nullptr);
    std::string first = helper.run("show dl");
    EXPECT_EQ(first, plain.run("show dl")) << c.what;
    if (c.change) daemon.change(c.change);
    if (!c.ours.empty()) {
      EXPECT_EQ(helper.run(c.ours).substr(0, 2), "0\n") << c.what;
    }
    g_now_ms += c.age_ms;
    daemon.take_requests();
    std::string listed = helper.run("show dl");
    EXPECT_EQ(daemon.take_requests(), c.want_requests) << c.what;
    std::string want = plain.run("show dl");
    std::size_t renamed = want.find("renamed.avi");
    if (!c.want_as_full && renamed != std::string::npos) want.replace(renamed, 11, "b.avi");
    EXPECT_EQ(listed, want) << c.what;
    EXPECT_EQ(helper.run("show dl"), listed) << c.what << ": the record follows the listing";
  }
}

}  // namespace
}  // namespace ec

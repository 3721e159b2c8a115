// The helper's record of download ids: an action on one download through it prints exactly
// what a run of its own prints.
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
};

std::string hash_of(std::uint64_t id) {
  char hex[33];
  std::snprintf(hex, sizeof hex, "%032llx", static_cast<unsigned long long>(id * 0x1111));
  return hex;
}

// What one download queue request asked for: "all" or "ids:N" (N downloads by id).
std::string describe(const Packet& request) {
  std::size_t ids = 0;
  for (const Tag& tag : request.tags) ids += tag.name == kTagPartfile;
  return ids == 0 ? "all" : "ids:" + std::to_string(ids);
}

// A daemon on one end of a socket pair. It answers the download queue (all downloads, or
// those whose ids are given) and pauses a download by hash.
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
  static Tag entry(const FakeDownload& d) {
    Tag e = tag_uint(kTagPartfile, d.id);
    e.children = {tag_uint(kTagPartfileStatus, 0), tag_uint(kTagPartfileStopped, d.stopped),
                  tag_uint(kTagPartfilePrio, d.prio)};
    std::string raw;
    parse_hash(hash_of(d.id), &raw);
    e.children.push_back(tag_string(kTagPartfileName, d.name));
    e.children.push_back(tag_hash(kTagPartfileHash, raw));
    e.children.push_back(tag_uint(kTagPartfileSizeFull, 1000));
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
    }
    if (in.opcode != kOpGetDloadQueue) return out;
    requests_.push_back(describe(in));
    out.opcode = kOpDloadQueue;
    for (const FakeDownload& d : downloads_) {
      bool asked = find(in.tags, kTagPartfile) == nullptr;
      for (const Tag& id : in.tags) {
        std::uint64_t value = 0;
        asked |= id.name == kTagPartfile && read_uint(id, &value) && value == d.id;
      }
      if (asked) out.tags.push_back(entry(d));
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
      {"never listed", "pause " + hash_of(7), nullptr, {"all"}},
      {"gone since", "pause " + hash_of(2), [](std::vector<FakeDownload>* d) { d->erase(d->begin() + 1); },
       {"ids:1", "all"}},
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

}  // namespace
}  // namespace ec

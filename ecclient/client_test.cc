// Command parsing and the output rules the handlers depend on.
#include "ecclient/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "ecclient/commands.h"

namespace ec {
namespace {

TEST(Commands, FindsTheLongestNameAndHandsOverTheRest) {
  struct Case {
    const char* text;
    contract_command want;
    std::vector<std::string> words;
  } cases[] = {
      {"status", CONTRACT_CMD_STATUS, {}},
      {"show dl", CONTRACT_CMD_SHOW_DL, {}},
      {"SHOW Servers", CONTRACT_CMD_SHOW_SERVERS, {}},
      {"search reset", CONTRACT_CMD_SEARCH_RESET, {}},
      {"search global \"fake_string\" ", CONTRACT_CMD_SEARCH, {"global", "fake_string"}},
      {"search avail 3", CONTRACT_CMD_SEARCH_AVAIL, {"avail", "3"}},  // the filter keeps its word
      {"server add 1.2.3.4 4661 My  Server", CONTRACT_CMD_SERVER_ADD, {"1.2.3.4", "4661", "My", "Server"}},
      {"set nickname a \"b c\"", CONTRACT_CMD_SET_NICKNAME, {"nickname", "a", "b c"}},
      {"priority dl high abc", CONTRACT_CMD_PRIORITY_DL, {"dl", "high", "abc"}},
  };
  for (const Case& c : cases) {
    Args args;
    const Command* command = find_command(c.text, &args);
    ASSERT_NE(command, nullptr) << c.text;
    EXPECT_EQ(command->id, c.want) << c.text;
    EXPECT_EQ(args.words, c.words) << c.text;
  }
  Args args;
  EXPECT_EQ(find_command("show", &args), nullptr);
  EXPECT_EQ(find_command("reboot now", &args), nullptr);
  EXPECT_EQ(find_command("", &args), nullptr);
  EXPECT_EQ(find_command("set bwlimits down 5", &args), nullptr);  // not a contract spelling
  EXPECT_EQ(find_command("info ul2 abc", &args), nullptr);
}

// Every command of the contract is found by its own words, whole (no shorter name shadows
// it), and prints tab rows exactly when the contract says it lists rows.
TEST(Commands, EveryContractCommandIsFoundByItsWords) {
  struct Row {
    const char* words;
    const char* output;
  };
#define CONTRACT_ROW(id, words, arguments, output) {words, output},
  const Row rows[] = {CONTRACT_COMMANDS(CONTRACT_ROW)};
#undef CONTRACT_ROW
  for (const Row& row : rows) {
    Args args;
    const Command* command = find_command(std::string(row.words) + " x", &args);
    ASSERT_NE(command, nullptr) << row.words << ": served by no command family, or by two";
    EXPECT_STREQ(command->name, row.words);
    EXPECT_EQ(command->rows, std::string(row.output).rfind("rows", 0) == 0) << row.words;
    EXPECT_EQ(args.words.back(), "x") << row.words;
  }
}

TEST(Commands, RestKeepsFreeTextAsTyped) {
  Args args;
  ASSERT_NE(find_command("set dir /srv/my  files/x", &args), nullptr);
  ASSERT_GE(args.rest.size(), 1u);
  EXPECT_EQ(args.rest[0], "/srv/my  files/x");
  ASSERT_NE(find_command("filename set 0123 new name.txt", &args), nullptr);
  EXPECT_EQ(args.rest[0], "new name.txt");
}

TEST(Output, RowFieldsAreNeverEmptyAndNeverSplit) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "-"}, {"   ", "-"}, {"a\tb", "a b"}, {"line\nbreak\r", "line break "}, {"0", "0"},
      {"\t", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(row_field(c.in), c.want) << c.in;
  Context ctx;
  print_row(&ctx, {"name\twith tab", "", "x"});
  EXPECT_EQ(ctx.out, "name with tab\t-\tx\n");
}

TEST(Output, AFailureIsTheOnlyLineOnStandardOutput) {
  // A listing that had printed rows, then failed: one record with a single field remains.
  Context rows;
  rows.rows_output = true;
  print_row(&rows, {"file", "0123"});
  EXPECT_EQ(fail(&rows, kExitTimeout, "the daemon did not answer\nwithin 5 s"), kExitTimeout);
  EXPECT_EQ(rows.out, "Error: the daemon did not answer within 5 s.\n");
  // The first failure of a run stands; a sentence keeps its own full stop.
  Context labelled;
  fail(&labelled, kExitDown, "the daemon is not running.");
  fail(&labelled, kExitRefused, "later");
  EXPECT_EQ(labelled.out, "Error: the daemon is not running.\n");
  EXPECT_EQ(labelled.exit_code, kExitDown);
}

TEST(Links, ANewLinkBeginsOnlyAtEd2kAfterABlank) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"ed2k://|file|my file.avi|10|00112233445566778899AABBCCDDEEFF|/",
       {"ed2k://|file|my file.avi|10|00112233445566778899AABBCCDDEEFF|/"}},
      {"ed2k://|file|a b|1|H|/  ED2K://|file|c|2|H|/ ", {"ed2k://|file|a b|1|H|/", "ED2K://|file|c|2|H|/"}},
      {"ed2k://|file|x ed2k://y|1|H|/", {"ed2k://|file|x", "ed2k://y|1|H|/"}},  // a blank, then ed2k://
      {"ed2k://|file|xed2k://y|1|H|/", {"ed2k://|file|xed2k://y|1|H|/"}},
      {"magnet:?xt=urn ed2k://|file|z|1|H|/", {"magnet:?xt=urn", "ed2k://|file|z|1|H|/"}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_links(c.text), c.want) << c.text;
  Args args;
  ASSERT_NE(find_command("add ed2k://|file|my  file.avi|1|H|/", &args), nullptr);
  EXPECT_EQ(args.text, "ed2k://|file|my  file.avi|1|H|/");
}

TEST(Names, RenamesThatWouldLeaveTheFolderAreRefused) {
  struct Case {
    std::string name;
    bool refused;
  } cases[] = {
      {"new name.avi", false}, {"a..b", false}, {"...", false}, {"", true}, {"  ", true},
      {"..", true}, {".", true}, {"../escaped.txt", true}, {"dir/file", true},
      {"tab\tname", true}, {std::string("nul") + '\0' + "x", true}, {"del\x7f", true},
      {std::string(256, 'a'), true}, {"n\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bad_file_name(c.name) != nullptr, c.refused) << c.name;
}

TEST(Downloads, StateFollowsTheDaemon) {
  struct Case {
    std::uint64_t status, speed, transferring, stopped;
    const char* want;
  } cases[] = {
      {0, 0, 0, 0, "Waiting"},      {1, 0, 0, 0, "Waiting"},
      {1, 1024, 1, 0, "Downloading"}, {0, 0, 1, 0, "Downloading"},  // a source sends, speed not yet measured
      {0, 512, 0, 0, "Downloading"}, {7, 0, 0, 1, "Stopped"},
      {7, 0, 0, 0, "Paused"},       {9, 0, 0, 1, "Completed"}, {3, 0, 0, 0, "Hashing"},
      {42, 0, 0, 0, "Unknown"},
  };
  for (const Case& c : cases) {
    std::vector<Tag> fields = {tag_uint(kTagPartfileStatus, c.status), tag_uint(kTagPartfileSpeed, c.speed),
                               tag_uint(kTagPartfileSourceCountXfer, c.transferring),
                               tag_uint(kTagPartfileStopped, c.stopped)};
    EXPECT_EQ(download_status(fields), c.want) << c.status << " " << c.speed << " " << c.transferring;
  }
}

TEST(Values, NumbersAndAddressesWithinTheirRanges) {
  struct Case {
    const char* text;
    std::uint64_t min, max;
    bool ok;
  } numbers[] = {
      {"0", 0, 10, true}, {"10", 0, 10, true}, {"11", 0, 10, false}, {"", 0, 10, false},
      {"-1", 0, 10, false}, {"1x", 0, 10, false}, {"99999999999999999999", 0, UINT64_MAX, false},
  };
  for (const Case& c : numbers) {
    std::uint64_t value = 0;
    EXPECT_EQ(parse_uint(c.text, c.min, c.max, &value), c.ok) << c.text;
  }
  std::uint8_t ip[4];
  std::uint16_t port = 0;
  EXPECT_TRUE(parse_address("10.1.2.3:4661", "", ip, &port));
  EXPECT_EQ(port, 4661);
  EXPECT_EQ(ip[0], 10);
  EXPECT_EQ(ip[3], 3);
  EXPECT_TRUE(parse_address("10.1.2.3", "80", ip, &port));
  EXPECT_FALSE(parse_address("10.1.2.3:0", "", ip, &port));
  EXPECT_FALSE(parse_address("10.1.2.3:65536", "", ip, &port));
  EXPECT_FALSE(parse_address("host.example:80", "", ip, &port));
  EXPECT_FALSE(parse_address("10.1.2.3", "", ip, &port));
}

// A daemon on loopback that logs every client in and answers list and preference requests
// from a table by opcode: `before` on the first connection, `after` on later ones. On the first
// connection it answers the request `close_on` by closing the connection (when it "dies", it
// stops listening first).
class ClosingDaemon {
 public:
  ClosingDaemon(bool dies, std::uint8_t close_on, std::vector<Packet> before, std::vector<Packet> after)
      : dies_(dies), close_on_(close_on), before_(std::move(before)), after_(std::move(after)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listen_fd_, 4);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClosingDaemon() {
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  unsigned port() const { return port_; }
  // The opcodes of every request after a login, in order.
  std::vector<std::uint8_t> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // The opcodes of the requests that asked for the incremental detail level.
  std::vector<std::uint8_t> incremental_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return incremental_;
  }

 private:
  static bool read_packet(int fd, Packet* packet) {
    unsigned char header[8];
    std::uint32_t length = 0;
    if (recv(fd, header, sizeof header, MSG_WAITALL) != 8 || decode_header(header, &length) != 0) return false;
    std::string body(length, '\0');
    if (length > 0 && recv(fd, &body[0], length, MSG_WAITALL) != static_cast<ssize_t>(length)) return false;
    return decode_body(reinterpret_cast<const unsigned char*>(body.data()), body.size(), packet) == 0;
  }
  static void send_packet(int fd, const Packet& packet) {
    std::string bytes;
    encode_packet(packet, &bytes);
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  static std::uint8_t reply_to(std::uint8_t opcode) {
    return opcode == kOpGetDloadQueue ? kOpDloadQueue : opcode == kOpGetSharedFiles ? kOpSharedFiles
           : opcode == kOpGetPreferences ? kOpSetPreferences : kOpNoop;
  }
  // One connection: the login, then requests until it closes or closes the connection itself.
  void serve_connection(int fd, bool first) {
    Packet in;
    while (read_packet(fd, &in)) {
      Packet out;
      out.opcode = kOpNoop;
      if (in.opcode == kOpAuthReq) {
        out.opcode = kOpAuthSalt;
        out.tags = {tag_uint_width(kTagPasswdSalt, 7, kTypeUint64)};
      } else if (in.opcode == kOpAuthPasswd) {
        out.opcode = kOpAuthOk;
      } else if (record(in), first && in.opcode == close_on_) {
        if (dies_) shutdown(listen_fd_, SHUT_RDWR);  // new connections are refused from now on
        break;
      } else {
        for (const Packet& answer : first ? before_ : after_) {
          if (answer.opcode == reply_to(in.opcode)) out = answer;
        }
      }
      send_packet(fd, out);
    }
    close(fd);
  }
  void record(const Packet& in) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(in.opcode);
    if (child_uint(in.tags, kTagDetailLevel, kDetailCmd) == kDetailIncUpdate) incremental_.push_back(in.opcode);
  }
  void serve() {
    for (bool first = true;; first = false) {
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      serve_connection(fd, first);
    }
  }

  bool dies_;
  std::uint8_t close_on_;
  std::vector<Packet> before_, after_;
  int listen_fd_ = -1;
  unsigned port_ = 0;
  std::mutex mutex_;
  std::vector<std::uint8_t> requests_;
  std::vector<std::uint8_t> incremental_;
  std::thread thread_;
};

Packet packet_of(std::uint8_t opcode, std::vector<Tag> tags) {
  Packet packet;
  packet.opcode = opcode;
  packet.tags = std::move(tags);
  return packet;
}

// After a closed connection a new login tells a stopped daemon from a running one, and a
// change (a name, a setting, a link) is read back from the daemon's state.
TEST(ClosedConnection, TellsWhetherTheDaemonStillRunsAndReadsBackTheChange) {
  const std::string kHash = "00112233445566778899aabbccddeeff";
  const std::string kLink = "ed2k://|file|a.bin|10|00112233445566778899AABBCCDDEEFF|/";
  std::string raw;
  ASSERT_TRUE(parse_hash(kHash, &raw));
  auto file = [&](std::uint16_t kind, const std::string& name) {
    Tag entry = tag_uint(kind, 2);
    entry.children = {tag_hash(kTagPartfileHash, raw), tag_string(kTagPartfileName, name)};
    return entry;
  };
  auto connections = [](std::uint64_t max) {
    Tag group = tag_empty(kTagPrefsConnections);
    group.children = {tag_uint(kTagConnMaxConn, max)};
    return packet_of(kOpSetPreferences, {group});
  };
  const Packet no_downloads = packet_of(kOpDloadQueue, {});
  const Packet no_shared = packet_of(kOpSharedFiles, {});
  const std::string kStopped = "Error: the daemon is not running (it stopped while answering).\n";
  struct Case {
    bool dies;
    std::uint8_t close_on;
    std::string command;
    std::vector<Packet> before, after;
    int exit_code;
    std::string out;
  } cases[] = {
      {true, kOpStatReq, "status", {}, {}, kExitDown, kStopped},
      {false, kOpStatReq, "status", {}, {}, kExitRefused,
       "Error: the daemon closed the connection without answering; it is still running.\n"},
      {false, kOpRenameFile, "filename set " + kHash + " new name.bin", {no_shared},
       {no_downloads, packet_of(kOpSharedFiles, {file(kTagKnownfile, "new name.bin")})}, kExitOk,
       "File renamed successfully to new name.bin\n"
       "Note: the daemon closed the connection after the rename; the new name was read back\n"},
      {false, kOpRenameFile, "filename set " + kHash + " new name.bin", {no_shared},
       {no_downloads, packet_of(kOpSharedFiles, {file(kTagKnownfile, "old name.bin")})}, kExitRefused,
       "Error: the daemon closed the connection without answering and kept the file's name.\n"},
      {true, kOpRenameFile, "filename set " + kHash + " new name.bin", {no_shared}, {}, kExitDown, kStopped},
      {false, kOpSetPreferences, "set maxconn 300", {}, {connections(300)}, kExitOk,
       "Max connections set successfully to 300\n"},
      {false, kOpSetPreferences, "set maxconn 300", {}, {connections(500)}, kExitRefused,
       "Error: the daemon kept max connections at 500.\n"},
      {false, kOpAddLink, "add " + kLink, {no_downloads, no_shared},
       {packet_of(kOpDloadQueue, {file(kTagPartfile, "a.bin")})}, kExitOk,
       "1 link added successfully\nAdded: " + kLink + "\n"},
      {false, kOpAddLink, "add " + kLink, {no_downloads, no_shared}, {no_downloads}, kExitRefused,
       "Error: the daemon refused the 1st link (it closed the connection).\n"},
  };
  for (const Case& c : cases) {
    ClosingDaemon daemon(c.dies, c.close_on, c.before, c.after);
    Context ctx;
    ctx.config.host = "127.0.0.1";
    ctx.config.port = daemon.port();
    ctx.config.password_hash = std::string(32, 'a');
    execute(&ctx, c.command);
    if (ctx.connected) session_close(&ctx.session);
    EXPECT_EQ(ctx.exit_code, c.exit_code) << c.command << (c.dies ? ", dies" : "");
    EXPECT_EQ(ctx.out, c.out) << c.command << (c.dies ? ", dies" : "");
  }
}

// A link to a file already known is reported as known; when the file is still downloading
// and the link names sources, the link still goes to the daemon, which takes its sources (a
// part file resumed after a restart has none left).
TEST(Links, AKnownDownloadsSourcesArePassedOn) {
  const std::string kHash = "00112233445566778899aabbccddeeff";
  const std::string kPlain = "ed2k://|file|a.bin|10|" + kHash + "|/";
  const std::string kWithSources = kPlain + "|sources,10.1.2.3:4662|/";
  std::string raw;
  ASSERT_TRUE(parse_hash(kHash, &raw));
  auto listing = [&](std::uint8_t opcode, std::uint16_t kind) {
    Tag entry = tag_uint(kind, 2);
    entry.children = {tag_hash(kTagPartfileHash, raw), tag_string(kTagPartfileName, "a.bin")};
    return std::vector<Packet>{packet_of(opcode, {entry}),
                               packet_of(opcode == kOpDloadQueue ? kOpSharedFiles : kOpDloadQueue, {})};
  };
  struct Case {
    std::string link;
    std::vector<Packet> known;
    bool sent;
  } cases[] = {
      {kWithSources, listing(kOpDloadQueue, kTagPartfile), true},
      {kPlain, listing(kOpDloadQueue, kTagPartfile), false},
      {kWithSources, listing(kOpSharedFiles, kTagKnownfile), false},  // finished: nothing to take
  };
  for (const Case& c : cases) {
    ClosingDaemon daemon(false, 0, c.known, c.known);
    Context ctx;
    ctx.config.host = "127.0.0.1";
    ctx.config.port = daemon.port();
    ctx.config.password_hash = std::string(32, 'a');
    execute(&ctx, "add " + c.link);
    if (ctx.connected) session_close(&ctx.session);
    std::vector<std::uint8_t> sent = daemon.requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpAddLink), c.sent ? 1 : 0) << c.link;
    EXPECT_EQ(ctx.exit_code, kExitRefused) << c.link;
    EXPECT_EQ(ctx.out, "Error: the 1st link is already in the download list or shared.\n") << c.link;
  }
}

// The daemon's update list is never asked for: once a finished download has been cancelled,
// the daemon stops on an assertion while building it. Nor is the incremental detail level,
// which only the update request serves: asked of the download queue or the shared files, the
// daemon logs an assertion and closes the connection. Every command that lists or finds
// files or servers is run against a daemon that answers with empty lists.
TEST(Listings, NeverAskForTheDaemonsUpdateList) {
  const std::string h = "00112233445566778899aabbccddeeff";
  const std::string commands[] = {"show dl", "show shared", "show ul", "show servers", "clear completed",
                                  "filename get x", "filename set " + h + " y", "cancel " + h, "pause " + h,
                                  "info dl " + h, "priority dl high " + h, "server remove 10.1.2.3:4661",
                                  "server modify 10.1.2.3:4661 prio high",  // refused without asking
                                  "add ed2k://|file|a.bin|10|" + h + "|/", "status"};
  std::vector<Packet> empty = {packet_of(kOpDloadQueue, {}), packet_of(kOpSharedFiles, {})};
  for (const std::string& command : commands) {
    ClosingDaemon daemon(false, 0, empty, empty);
    Context ctx;
    ctx.config.host = "127.0.0.1";
    ctx.config.port = daemon.port();
    ctx.config.password_hash = std::string(32, 'a');
    execute(&ctx, command);
    if (ctx.connected) session_close(&ctx.session);
    std::vector<std::uint8_t> sent = daemon.requests();
    EXPECT_EQ(sent.empty(), command.rfind("server modify", 0) == 0) << command;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpGetUpdate), 0) << command;
    EXPECT_TRUE(daemon.incremental_requests().empty()) << command;
  }
}

}  // namespace
}  // namespace ec

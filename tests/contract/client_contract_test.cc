// The client contract, run against every client: the same table of cases (client words ->
// exit code and the lines the output must hold) runs against the simulated daemon's client
// and against amulecmd-ec with a real amuled in a network namespace of this test. The cases
// run in order on one daemon each, so later cases see what earlier ones did. A new command
// is a new row.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "contract/client.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/real_daemon.h"

namespace {

namespace ts = testing_support;

// The link of a file no catalogue or network knows, and its hash; two more for one add.
const char kLink[] = "ed2k://|file|contract%20case.iso|10485760|0A1B2C3D4E5F60718293A4B5C6D7E8F9|/";
const char kLink2[] = "ed2k://|file|second%20case.iso|2048|0A1B2C3D4E5F60718293A4B5C6D7E8FA|/";
const char kLink3[] = "ed2k://|file|third%20case.iso|4096|0A1B2C3D4E5F60718293A4B5C6D7E8FB|/";
const char kHash[] = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";  // as every client shows it
const char kError[] = "Error: [^\t]+\\.";

struct Case {
  std::string words;
  int exit_code;
  // Each pattern must match a whole line of the output; with `only`, the output is exactly
  // these lines in this order.
  std::vector<std::string> lines;
  bool only = false;
  // A listing: every line is one row of it, its fields as the contract's units say.
  std::string listing = "";
  size_t least_rows = 0;
  // A labelled command of the contract: its labels begin the output, in order, each value in
  // its unit (statistics: a real daemon's further lines may follow; the others: nothing may).
  std::string labels = "";
  // Search state files (keywords, filters) written before the words run: path -> text.
  std::map<std::string, std::string> state = {};
};

// A pattern matching the text as written.
std::string literal(const std::string& text) {
  return std::regex_replace(text, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&");
}

// The cases, in order.
const std::vector<Case>& cases() {
  const std::string h = kHash;
  static const std::vector<Case> kCases = {
      {"status", CONTRACT_EXIT_OK, {"eD2k: .+", "Kad: .+", "Download speed: \\d+", "Upload speed: \\d+"}},
      {"reboot now", CONTRACT_EXIT_USAGE, {"Error: " CONTRACT_SENTENCE_UNKNOWN_COMMAND "\\."}, true},
      {"show", CONTRACT_EXIT_USAGE, {"Error: " CONTRACT_SENTENCE_UNKNOWN_COMMAND "\\."}, true},
      {"set maxconn 0", CONTRACT_EXIT_USAGE, {kError}, true},
      {"set port 80", CONTRACT_EXIT_USAGE, {kError}, true},
      {"set bwlimit down 70000", CONTRACT_EXIT_USAGE, {kError}, true},
      {"set maxconn 300", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"get maxconn", CONTRACT_EXIT_OK, {"[^:]+: 300"}},
      {"set nickname two words", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"get nickname", CONTRACT_EXIT_OK, {"Nickname: two words"}, true},
      {"set nickname \"in quotes\"", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"get nickname", CONTRACT_EXIT_OK, {"Nickname: \"in quotes\""}, true},  // the rest of the line, as written
      {"add " + std::string(kLink), CONTRACT_EXIT_OK, {".*successful.*"}},
      // Several links in one add: each added and named; a text that is no file link refuses the
      // whole run before anything is sent; a link already there is told by position.
      {"add " + std::string(kLink2) + " " + kLink3, CONTRACT_EXIT_OK,
       {"2 links added successfully", "Added: " + literal(kLink2), "Added: " + literal(kLink3)}, true},
      {"add notalink " + std::string(kLink2), CONTRACT_EXIT_USAGE,
       {literal("Error: the 1st link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/); nothing was added.")}, true},
      {"add ed2k://|file|x.iso|0|0A1B2C3D4E5F60718293A4B5C6D7E8FC|/", CONTRACT_EXIT_USAGE, {kError}, true},
      {"add " + std::string(kLink2) + " ed2k://|file|fourth.iso|1|0A1B2C3D4E5F60718293A4B5C6D7E8FD|/", CONTRACT_EXIT_REFUSED,
       {"Error: the 1st link is already in the download list or shared; the other link was added\\."}, true},
      {"show dl", CONTRACT_EXIT_OK, {".*\t" + h + "\t.*"}, false, "downloads", 1},
      {"info dl " + h, CONTRACT_EXIT_OK, {"Hash: " + h}, false, "", 0, "info_dl"},
      {"pause " + h, CONTRACT_EXIT_OK, {}},
      {"resume " + h, CONTRACT_EXIT_OK, {}},
      {"priority dl high " + h, CONTRACT_EXIT_OK, {}},
      {"filename get " + h, CONTRACT_EXIT_OK, {"contract case\\.iso\t1"}, true, "filename", 1},
      // A part of a name, in any case, finds every file holding it; no file is no row.
      {"filename get CONTRACT", CONTRACT_EXIT_OK, {"contract case\\.iso\t1"}, true, "filename", 1},
      {"filename get no-such-name", CONTRACT_EXIT_OK, {}, true, "filename", 0},
      {"filename set " + h + " renamed case.iso", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"info shared 00000000000000000000000000000000", CONTRACT_EXIT_REFUSED, {kError}, true},
      {"info ul nobody", CONTRACT_EXIT_REFUSED, {kError}, true},
      {"delete 00000000000000000000000000000000", CONTRACT_EXIT_REFUSED, {kError}, true},
      {"set dir /nonexistent/folder", CONTRACT_EXIT_USAGE, {kError}, true},
      {"statistics", CONTRACT_EXIT_OK, {}, false, "", 0, "statistics"},
      {"clear completed", CONTRACT_EXIT_OK, {}},
      {"show ul", CONTRACT_EXIT_OK, {}, false, "uploads", 0},
      {"show shared", CONTRACT_EXIT_OK, {}, false, "shared", 1},
      {"info shared {shared}", CONTRACT_EXIT_OK, {}, false, "", 0, "info_shared"},
      {"info ul {upload}", CONTRACT_EXIT_OK, {}, false, "", 0, "info_ul"},
      {"server add 10.11.12.13:4661 Contract", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"server add 10.11.12.14:4662 \"Two words\"", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"show servers", CONTRACT_EXIT_OK, {"10\\.11\\.12\\.13\t4661\tContract\t.*", "10\\.11\\.12\\.14\t4662\t\"Two words\"\t.*"},
       false, "servers", 2},
      {"server remove 10.11.12.14:4662", CONTRACT_EXIT_OK, {}},
      // A server by its name, or by address and port as two words.
      {"server add 10.11.12.15:4663 Named", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"server modify Unknown priority high", CONTRACT_EXIT_REFUSED, {kError}, true},
      {"server remove Named", CONTRACT_EXIT_OK, {}},
      {"server remove Named", CONTRACT_EXIT_REFUSED, {"Error: no server in the list has that address or name\\."}, true},
      {"server add 10.11.12.15 4663", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"server modify 10.11.12.15 4663 colour red", CONTRACT_EXIT_USAGE, {kError}, true},
      {"server remove 10.11.12.15 4663", CONTRACT_EXIT_OK, {}},
      {"server add 127.0.0.1:4661 Loopback", CONTRACT_EXIT_REFUSED, {kError}, true},
      // Connecting: a word that is no network nor address, an address not in the list, and a
      // listed server that nothing answers at (the test namespace has no route to it).
      {"connect bogus", CONTRACT_EXIT_USAGE, {kError}, true},
      {"connect 10.11.12.99:4661", CONTRACT_EXIT_REFUSED, {"Error: no server in the list has that address\\."}, true},
      {"connect 10.11.12.13:4661", CONTRACT_EXIT_REFUSED, {"Error: the server did not accept the connection\\."}, true},
      {"disconnect ed2k", CONTRACT_EXIT_OK, {"eD2k: Disconnected"}, true},
      {"disconnect kad", CONTRACT_EXIT_OK, {"Kad: Disconnected"}, true},
      {"disconnect bogus", CONTRACT_EXIT_USAGE, {kError}, true},
      // Server lists by address; changes are checked word by word before the server is sought.
      {"server urladd http://127.0.0.1:9/server.met", CONTRACT_EXIT_OK, {".*successful.*"}, true},
      {"server urladd ftp://127.0.0.1/server.met", CONTRACT_EXIT_USAGE, {kError}, true},
      {"server modify 10.11.12.13:4661 colour red", CONTRACT_EXIT_USAGE, {kError}, true},
      {"server modify 10.11.12.13:4661 prio high", CONTRACT_EXIT_USAGE, {kError}, true},
      {"server modify 10.9.9.9:4661 colour red", CONTRACT_EXIT_USAGE, {kError}, true},
      {"server modify 10.9.9.9:4661 priority high", CONTRACT_EXIT_REFUSED, {kError}, true},
      // Search filters: one rule for the values in both clients, the same refusal line.
      {"search avail many", CONTRACT_EXIT_USAGE, {"Error: the availability filter takes a number of sources from 0 to 1000000\\."}, true},
      {"search maxsize 10X", CONTRACT_EXIT_USAGE, {"Error: the largest size filter takes a size in bytes, optionally with k, M or G \\(0 = no limit\\)\\."}, true},
      {"search minsize -1", CONTRACT_EXIT_USAGE, {"Error: the smallest size filter takes .*\\."}, true},
      {"search ext a/b", CONTRACT_EXIT_USAGE, {"Error: the extension filter takes letters and digits only\\."}, true},
      {"search filetype Movies", CONTRACT_EXIT_USAGE, {"Error: the file type filter takes Any, Audio, Video, Image, Doc, Pro, Arc or Iso\\."}, true},
      {"search minsize 10M", CONTRACT_EXIT_OK, {"Status: Filter minsize set to 10M"}, true},
      {"search filetype Any", CONTRACT_EXIT_OK, {"Status: Filter filetype set to Any"}, true},
      {"search ext", CONTRACT_EXIT_OK, {"Status: Filter ext cleared"}, true},
      // The filters a search reads from the state files the executor wrote.
      {"search global \"fake_string\" ", CONTRACT_EXIT_USAGE, {"Error: the smallest size is larger than the largest size\\."}, true,
       "", 0, "", {{paths::kSearchKeywords, "contract"}, {paths::kSearchMinsize, "2M"}, {paths::kSearchMaxsize, "1M"}}},
      {"search kad \"fake_string\" ", CONTRACT_EXIT_USAGE, {"Error: the file type filter takes .*\\."}, true,
       "", 0, "", {{paths::kSearchKeywords, "contract"}, {paths::kSearchFiletype, "Movies"}}},
      {"results 2 1", CONTRACT_EXIT_USAGE, {kError}, true},
      {"search reset", CONTRACT_EXIT_OK, {}},
      {"results", CONTRACT_EXIT_OK, {}, false, "results", 0},
      {"set bwlimit down 100", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"get bwlimits", CONTRACT_EXIT_OK, {"[^:]+: 100"}},
      {"set port 4662 4672", CONTRACT_EXIT_OK, {".*successful.*"}},
      {"disconnect", CONTRACT_EXIT_OK, {"eD2k: Disconnected", "Kad: Disconnected"}, true},
      {"download 999999", CONTRACT_EXIT_REFUSED, {kError}, true},
      {"cancel " + h, CONTRACT_EXIT_OK, {}},
      {"cancel " + h, CONTRACT_EXIT_REFUSED, {kError}, true},
      {"info dl " + h, CONTRACT_EXIT_REFUSED, {kError}, true},
      {"shutdown", CONTRACT_EXIT_OK, {".+"}, true},
      {"status", CONTRACT_EXIT_DOWN, {"Error: " CONTRACT_SENTENCE_NOT_RUNNING "\\."}, true},
  };
  return kCases;
}

// The pattern of one field of a listing, by the contract's unit.
std::string unit_pattern(const std::string& unit) {
  static const std::map<std::string, std::string> kPatterns = {
      {"text", "[^\t]+"},  {"word", "[^\t]+"},   {"hash", "[0-9A-Fa-f]{32}"},
      {"bytes", "\\d+"},   {"bytes/s", "\\d+"}, {"seconds", "\\d+|-"},
      {"percent", "\\d{1,3}\\.\\d%"}, {"count", "\\d+"}, {"number", "\\d+"},
      {"bytes (bytes)", "\\d+ \\(\\d+\\)"},
  };
  auto found = kPatterns.find(unit);
  return found == kPatterns.end() ? "(unknown unit " + unit + ")" : found->second;
}

// A row of the listing, each field in its unit.
std::regex row_pattern(const std::string& listing) {
  static const std::map<std::string, std::vector<std::string>> kUnits = {
      {"downloads", {CONTRACT_UNITS_DOWNLOADS}}, {"uploads", {CONTRACT_UNITS_UPLOADS}},
      {"shared", {CONTRACT_UNITS_SHARED}},       {"servers", {CONTRACT_UNITS_SERVERS}},
      {"results", {CONTRACT_UNITS_RESULTS}},     {"filename", {CONTRACT_UNITS_FILENAME}},
  };
  std::string pattern;
  for (const std::string& unit : kUnits.at(listing)) {
    pattern += (pattern.empty() ? "(" : "\t(") + unit_pattern(unit) + ")";
  }
  return std::regex(pattern);
}

// The labels of a labelled command and their units, as the contract lists them.
std::vector<std::pair<std::string, std::string>> contract_labels(const std::string& command) {
  static const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> kLabels = {
      {"info_dl", {{CONTRACT_LABELS_INFO_DL}, {CONTRACT_LABEL_UNITS_INFO_DL}}},
      {"info_ul", {{CONTRACT_LABELS_INFO_UL}, {CONTRACT_LABEL_UNITS_INFO_UL}}},
      {"info_shared", {{CONTRACT_LABELS_INFO_SHARED}, {CONTRACT_LABEL_UNITS_INFO_SHARED}}},
      {"statistics", {{CONTRACT_LABELS_STATISTICS}, {CONTRACT_LABEL_UNITS_STATISTICS}}},
  };
  std::vector<std::pair<std::string, std::string>> labels;
  const auto& found = kLabels.at(command);
  for (size_t i = 0; i < found.first.size(); ++i) labels.push_back({found.first[i], found.second[i]});
  return labels;
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void expect_case(const Case& c, const ts::RunResult& r) {
  SCOPED_TRACE(c.words + "\n--- output:\n" + r.out);
  EXPECT_EQ(r.exit_code, c.exit_code);
  std::vector<std::string> lines = lines_of(r.out);
  if (c.only) {
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i]))) << lines[i];
  }
  for (const std::string& want : c.lines) {
    bool found = false;
    for (const std::string& line : lines) found = found || std::regex_match(line, std::regex(want));
    EXPECT_TRUE(found) << "no line matches " << want;
  }
  if (!c.labels.empty()) {
    std::vector<std::pair<std::string, std::string>> labels = contract_labels(c.labels);
    if (c.labels != "statistics") {
      EXPECT_EQ(lines.size(), labels.size());
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      std::string unit = labels[i].second == "text" ? ".*" : unit_pattern(labels[i].second);
      std::string line = i < lines.size() ? lines[i] : "(missing)";
      EXPECT_TRUE(std::regex_match(line, std::regex(std::regex_replace(labels[i].first, std::regex("[()/]"), "\\$&") + ": (" + unit + ")")))
          << "label " << i + 1 << " " << labels[i].first << " (" << labels[i].second << "): " << line;
    }
  }
  if (c.listing.empty()) return;
  EXPECT_GE(lines.size(), c.least_rows);
  std::regex row = row_pattern(c.listing);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, row)) << c.listing << " row: " << line;
}

// A client under the contract: runs client words, and the same words on a stopped daemon.
class Client {
 public:
  virtual ~Client() = default;
  virtual ts::RunResult run(const std::string& words) = 0;
  virtual ts::RunResult run_stopped(const std::string& words) = 0;
};

class SimClient : public Client {
 public:
  SimClient() {
    ts::make_dirs(std::string(APPLIANCE_ROOT) + "/tmp");
    std::string db = paths::kSimulatorState;
    unlink(db.c_str());
    unlink((db + "-journal").c_str());
    run("connect kad");  // the simulated peers upload only while a network is connected
  }
  ts::RunResult run(const std::string& words) override { return run_argv({SIM_CLIENT, "-c", words}); }
  ts::RunResult run_stopped(const std::string& words) override {
    run_argv({SIM_INIT_SCRIPT, "stop"});
    ts::RunResult r = run(words);
    run_argv({SIM_INIT_SCRIPT, "start"});
    return r;
  }

 private:
  static ts::RunResult run_argv(const std::vector<std::string>& argv) {
    return ts::run_command(argv, {std::string("LD_LIBRARY_PATH=") + paths::kClientLibDir});
  }
};

class EcClient : public Client {
 public:
  EcClient() {
    dir_ = ts::make_daemon_folder();
    ts::RunResult started = ts::start_real_daemon(dir_);
    EXPECT_EQ(started.exit_code, 0) << started.err;
    conf_ = dir_ + "/amulecmd.conf";
    stopped_conf_ = dir_ + "/stopped.conf";
    ts::write_file(stopped_conf_, "Host=127.0.0.1\nPort=1\nPassword=" + std::string(32, 'a') + "\n", 0600);
  }
  ~EcClient() override { ts::remove_real_daemon(dir_); }
  ts::RunResult run(const std::string& words) override { return ts::run_command({EC_CLIENT, "--config", conf_, "-c", words}); }
  ts::RunResult run_stopped(const std::string& words) override {
    return ts::run_command({EC_CLIENT, "--config", stopped_conf_, "-c", words});
  }

 private:
  std::string dir_, conf_, stopped_conf_;
};

bool g_isolated = false;

// A case naming {shared} or {upload} takes the first of that listing (skipped when it is empty:
// a real daemon in a test namespace has no peer to upload to).
bool fill_in(Client* client, Case* c) {
  static const std::pair<const char*, const char*> kSlots[] = {{"{shared}", "show shared"}, {"{upload}", "show ul"}};
  for (const auto& slot : kSlots) {
    size_t at = c->words.find(slot.first);
    if (at == std::string::npos) continue;
    std::string out = client->run(slot.second).out;
    std::vector<std::string> rows = lines_of(out);
    if (rows.empty()) {
      std::printf("skipped: %s (%s lists nothing)\n", c->words.c_str(), slot.second);
      return false;
    }
    // The shared listing starts with the name: its hash is the second field.
    std::vector<std::string> fields;
    std::stringstream row(rows[0]);
    for (std::string f; std::getline(row, f, '\t');) fields.push_back(f);
    c->words.replace(at, std::string(slot.first).size(), fields.at(std::string(slot.first) == "{shared}" ? 1 : 0));
  }
  return true;
}

// Writes the search state files of the case, every other one empty.
void write_state(const Case& c) {
  static const char* const kFiles[] = {paths::kSearchKeywords, paths::kSearchAvail, paths::kSearchMaxsize,
                                       paths::kSearchMinsize, paths::kSearchExt, paths::kSearchFiletype};
  for (const char* path : kFiles) {
    auto found = c.state.find(path);
    ts::write_file(path, found == c.state.end() ? "" : found->second, 0644);
  }
}

void run_contract(Client* client) {
  for (Case c : cases()) {
    if (!c.state.empty()) write_state(c);
    if (fill_in(client, &c)) expect_case(c, client->run(c.words));
    if (!c.state.empty()) write_state(Case{});
  }
  // A stopped daemon: every command, listings too, answers with the one sentence.
  const Case stopped[] = {
      {"status", CONTRACT_EXIT_DOWN, {"Error: " CONTRACT_SENTENCE_NOT_RUNNING "\\."}, true},
      {"show dl", CONTRACT_EXIT_DOWN, {"Error: " CONTRACT_SENTENCE_NOT_RUNNING "\\."}, true},
      {"set maxconn 20", CONTRACT_EXIT_DOWN, {"Error: " CONTRACT_SENTENCE_NOT_RUNNING "\\."}, true},
  };
  for (const Case& c : stopped) expect_case(c, client->run_stopped(c.words));
}

TEST(ClientContract, SimulatedClient) {
  SimClient client;
  run_contract(&client);
}

TEST(ClientContract, AmulecmdEcWithARealDaemon) {
  if (access("/usr/bin/amuled", X_OK) != 0) GTEST_SKIP() << "amuled is not installed (apt-get install amule-daemon)";
  if (!g_isolated) GTEST_SKIP() << "cannot create a private network namespace (needs root)";
  EcClient client;
  run_contract(&client);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_isolated = testing_support::isolate_network();
  return RUN_ALL_TESTS();
}

// The client contract, run against every client: the same table of cases (client words ->
// exit code and the lines the output must hold) runs against the simulated daemon's client
// and against amulecmd-ec with a real amuled in a network namespace of this test. The cases
// run in order on one daemon each, so later cases see what earlier ones did. The cases are
// rows of contract/client.tsv, beside the commands they try: a new command is a new row there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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

const char kTable[] = CONTRACT_TABLE;  // contract/client.tsv, which holds the cases too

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
  bool stopped = false;  // run while the daemon is stopped
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// Reads one "checks" field ("-", or blank-separated: only, rows LISTING N, labels COMMAND,
// FILE=TEXT, stopped) into the case; false for one it does not know.
bool read_checks(const std::string& text, Case* c) {
  static const std::map<std::string, const char*> kFiles = {
      {"keywords", paths::kSearchKeywords}, {"avail", paths::kSearchAvail}, {"maxsize", paths::kSearchMaxsize},
      {"minsize", paths::kSearchMinsize},   {"ext", paths::kSearchExt},     {"filetype", paths::kSearchFiletype}};
  std::vector<std::string> words = split(text, ' ');
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    size_t equals = w.find('=');
    if (w == "-" || w == "only" || w == "stopped") {
      c->only = c->only || w == "only";
      c->stopped = c->stopped || w == "stopped";
    } else if (w == "rows" && i + 2 < words.size()) {
      c->listing = words[++i];
      c->least_rows = std::stoul(words[++i]);
    } else if (w == "labels" && i + 1 < words.size()) {
      c->labels = words[++i];
    } else if (equals != std::string::npos && kFiles.count(w.substr(0, equals)) != 0) {
      c->state[kFiles.at(w.substr(0, equals))] = w.substr(equals + 1);
    } else {
      return false;
    }
  }
  return true;
}

// The cases of contract/client.tsv, in order. Every row there must be of a known kind.
const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = [] {
    static const std::set<std::string> kKinds = {"exit", "sentence", "command", "label", "column", "case"};
    std::ifstream table(kTable);
    std::map<std::string, int> exits;
    std::vector<Case> all;
    for (std::string line; std::getline(table, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields = split(line, '\t');
      EXPECT_EQ(kKinds.count(fields[0]), 1u) << "a row of no known kind: " << line;
      if (fields[0] == "exit" && fields.size() > 2) exits[fields[1]] = std::stoi(fields[2]);
      if (fields[0] != "case") continue;
      Case c;
      bool known = fields.size() >= 4 && exits.count(fields[2]) != 0 && read_checks(fields[3], &c);
      EXPECT_TRUE(known) << "a case the test cannot read: " << line;
      if (!known) continue;
      c.words = fields[1];
      c.exit_code = exits.at(fields[2]);
      for (size_t i = 4; i < fields.size(); ++i) c.lines.push_back(fields[i]);  // \t in a pattern is a TAB
      all.push_back(c);
    }
    EXPECT_GE(all.size(), 80u) << "the cases were not read from " << kTable;
    return all;
  }();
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
    if (fill_in(client, &c)) expect_case(c, c.stopped ? client->run_stopped(c.words) : client->run(c.words));
    if (!c.state.empty()) write_state(Case{});
  }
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

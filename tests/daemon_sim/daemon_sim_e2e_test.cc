// Runs the stand-in daemon client as taskrun does (argv {client, "-c", command}) and
// checks that its answers act on, and agree with, the simulated daemon's state.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/support/process.h"

namespace {

namespace ts = testing_support;
using Rows = std::vector<std::vector<std::string>>;

// This is the exact whole output, newline included, that the client prints when the simulated
// daemon is not running.
const char kNotRunning[] = "Error: the daemon is not running.\n";
// The order matters: write_search_files and the Case tables index these as keywords, avail,
// maxsize, minsize, ext, filetype.
const char* const kSearchFiles[] = {paths::kSearchKeywords, paths::kSearchAvail,
                                    paths::kSearchMaxsize,  paths::kSearchMinsize,
                                    paths::kSearchExt,      paths::kSearchFiletype};

// Adds LD_LIBRARY_PATH for the client library folder to the environment and limits each run to 20
// seconds.
ts::RunResult run_argv(const std::vector<std::string>& argv) {
  ts::RunOptions o;
  o.argv = argv;
  o.env = ts::environment_with({std::string("LD_LIBRARY_PATH=") + paths::kClientLibDir});
  o.timeout_seconds = 20;
  return ts::run_program(o);
}

// Keeps only standard output and drops the exit code, so tests that check the code call run_argv
// themselves.
std::string sim(const std::string& command) { return run_argv({SIM_CLIENT, "-c", command}).out; }

// Everything before the first newline, or the whole text when there is none, because an npos
// length takes the rest.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A hash as the listings show it: links may carry it upper-case, listings are lower-case.
std::string shown(std::string hash) {
  // Casts to unsigned char first, as tolower requires for bytes above 127.
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hash;
}

// Splits output into rows of TAB-separated fields (empty fields kept, so that tests see them).
Rows rows(const std::string& text) {
  Rows out;
  size_t pos = 0;
  // Each line becomes one row. "a\t\tb" gives three fields with an empty middle one, an empty line
  // gives a single empty field, and a final newline adds no extra row.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t');; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out.push_back(fields);
  }
  return out;
}

// The row whose field `col` equals `value`, or an empty row.
std::vector<std::string> row_with(const std::string& text, size_t col, const std::string& value) {
  // Rows too short to have field col are skipped instead of being read out of range.
  for (const auto& r : rows(text)) {
    if (r.size() > col && r[col] == value) return r;
  }
  return {};
}

void write_search_files(const std::vector<const char*>& contents) {
  // Always handles all six files. A non-null entry is written, while a null or missing entry
  // deletes the file, so {} clears every file and "" leaves an empty file instead of no file.
  for (size_t i = 0; i < 6; ++i) {
    if (i < contents.size() && contents[i]) {
      ts::write_file(kSearchFiles[i], contents[i]);
    } else {
      unlink(kSearchFiles[i]);
    }
  }
}

std::vector<std::string> search_names(const std::vector<const char*>& contents) {
  write_search_files(contents);
  sim("search global \"fake_string\" ");
  std::vector<std::string> names;
  // Field 1 of each results row is the name; "?" marks a row too short to have one.
  for (const auto& r : rows(sim("results"))) names.push_back(r.size() > 1 ? r[1] : "?");
  return names;
}

double now_s() {
  struct timespec ts;
  // The monotonic clock keeps elapsed times unaffected by changes to the wall clock.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

class DaemonSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from no simulator state: the state database and its journal are deleted,
    // and every search file is removed.
    ts::make_dirs(std::string(APPLIANCE_ROOT) + "/tmp");
    std::string db = paths::kSimulatorState;
    unlink(db.c_str());
    unlink((db + "-journal").c_str());
    write_search_files({});
  }
  void TearDown() override { write_search_files({}); }

  // Searches for `keywords` and downloads the result named `name`; returns its hash.
  std::string download(const char* keywords, const std::string& name) {
    // Writes only the keyword file; the five filter files are removed.
    write_search_files({keywords});
    sim("search kad \"fake_string\" ");
    // Results rows hold the row number, then the name, then the hash. The number r[0] is what
    // download takes and the hash r[2] is returned; "" means no row had that name.
    std::vector<std::string> r = row_with(sim("results"), 1, name);
    if (r.size() < 3) return "";
    std::string out = sim("download " + r[0]);
    EXPECT_NE(out.rfind("Download File:"), std::string::npos) << out;
    return r[2];
  }
};

TEST_F(DaemonSim, ConnectAndDisconnectChangeStatus) {
  struct Step {
    const char* command;
    const char* want_ed2k;
    const char* want_kad;
  } steps[] = {
      {"status", "eD2k: Not connected", "Kad: Not connected"},
      {"connect kad", "eD2k: Not connected", "Kad: Connected"},
      {"connect ed2k", "eD2k: Connected to Harbour Light [192.0.2.10:4661]", "Kad: Connected"},
      {"disconnect kad", "eD2k: Connected to", "Kad: Not connected"},
      {"disconnect", "eD2k: Not connected", "Kad: Not connected"},
      {"connect 203.0.113.5:4661", "eD2k: Connected to Quiet Valley Server", "Kad: Not connected"},
      {"connect ED2K", "eD2k: Connected to Harbour Light", "Kad: Not connected"},
      {"connect", "eD2k: Connected to Harbour Light", "Kad: Connected"},
  };
  // Steps run in order on one simulated daemon, so each expected status depends on the steps
  // before it: "disconnect kad" keeps the eD2k link made by the previous step.
  for (const Step& s : steps) {
    std::string answer = sim(s.command);
    // Every answer must hold a colon, the shape of the client's one-line replies.
    EXPECT_NE(answer.find(':'), std::string::npos) << s.command;
    std::string status = sim("status");
    EXPECT_NE(status.find(s.want_ed2k), std::string::npos) << s.command << "\n" << status;
    EXPECT_NE(status.find(s.want_kad), std::string::npos) << s.command << "\n" << status;
  }
}

TEST_F(DaemonSim, SearchUsesKeywordsAndFiltersFromStateFiles) {
  struct Case {
    std::vector<const char*> files;  // keywords, avail, maxsize, minsize, ext, filetype
    std::vector<std::string> want;
  } cases[] = {
      {{"holiday"},
       {"<script>alert(1)</script> Holiday.avi", "Holiday Snapshots.zip",
        "Holiday Video 2023.avi"}},
      {{"HOLIDAY snap"}, {"Holiday Snapshots.zip"}},
      {{"holiday", "20"}, {"Holiday Video 2023.avi"}},
      {{"holiday", nullptr, "3500000"}, {"<script>alert(1)</script> Holiday.avi"}},
      {{"holiday", nullptr, "0", "3500000"}, {"Holiday Snapshots.zip", "Holiday Video 2023.avi"}},
      {{"holiday", "", "", "", "avi", ""},
       {"<script>alert(1)</script> Holiday.avi", "Holiday Video 2023.avi"}},
      {{"holiday", nullptr, nullptr, nullptr, nullptr, "Arc"}, {"Holiday Snapshots.zip"}},
      {{"guide", nullptr, nullptr, nullptr, nullptr, "document"}, {"Linux Install Guide.pdf"}},
      {{"nature part"}, {"Nature Documentary Part 1.mkv", "Nature Documentary Part 2.mkv"}},
      {{"<img"}, {"<img src=x onerror=alert(2)>.mp3"}},
      {{"\"d\""}, {"a&b <c> \"d\" 'e'.txt"}},
      {{"$(id)"}, {"$(id) `uname` back\\slash notes.txt"}},
      {{"\xE6\x97\xA5\xE6\x9C\xAC"}, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAD\x8C.mp3"}},
      {{"caf\xC3\xA9"}, {"Caf\xC3\xA9 Ol\xC3\xA9 live.ogg"}},
      {{"no-such-file"}, {}},
      {{nullptr}, {}},
  };
  // search_names rewrites all six files for each case, so one case's filters never carry into the
  // next. A nullptr means the file is absent, and "" leaves it empty; in the listed cases both
  // leave results unfiltered.
  for (const Case& c : cases) {
    EXPECT_EQ(search_names(c.files), c.want) << (c.files[0] ? c.files[0] : "(no keywords)");
  }
}

TEST_F(DaemonSim, ResultsAreNumberedAndRangeable) {
  write_search_files({"holiday"});
  std::string started = sim("search local \"fake_string\" ");
  // The holiday keyword yields three results, and the search answer must report that count.
  EXPECT_NE(started.find("Results: 3"), std::string::npos) << started;
  Rows all = rows(sim("results"));
  ASSERT_EQ(all.size(), 3u);
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].size(), 6u);
    // Rows are numbered from 1, and field 2 holds a 32-character hash.
    EXPECT_EQ(all[i][0], std::to_string(i + 1));
    EXPECT_EQ(all[i][2].size(), 32u);
  }
  // "results A B" gives rows A through B inclusive, so "2 2" gives only the second row, while the
  // reversed range "3 1" is refused with an Error line.
  Rows second = rows(sim("results 2 2"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], all[1]);
  EXPECT_EQ(sim("results 3 1").rfind("Error: ", 0), 0u);
  // After search reset there are no results, so download 1 has no row to take.
  sim("search reset");
  EXPECT_EQ(sim("results"), "");
  EXPECT_EQ(sim("download 1").find("Download File:"), std::string::npos);
}

TEST_F(DaemonSim, DownloadPauseResumeCancel) {
  // A limit of 100 keeps the download incomplete through the steps below and sets the bound for
  // the speed check.
  sim("set bwlimit down 100");
  double start = now_s();
  std::string hash = download("holiday", "Holiday Video 2023.avi");
  ASSERT_EQ(hash.size(), 32u);
  // In the holiday order the search test shows, row 3 is the file download() has just queued, so a
  // second request must not queue it again.
  EXPECT_EQ(sim("download 3").find("Download File:"), std::string::npos) << "queued twice";
  struct Step {
    const char* command;  // %s: the hash
    const char* want_status;
  } steps[] = {{"", "Downloading"}, {"pause ", "Paused"}, {"resume ", "Downloading"},
               {"priority dl high ", "Downloading"}};
  // An empty command only checks the fresh download; the others are applied to the hash and the
  // row is read back. Field 4 is done, 5 is size and 6 is the status.
  for (const Step& s : steps) {
    if (*s.command) sim(s.command + hash);
    std::vector<std::string> r = row_with(sim("show dl"), 1, hash);
    ASSERT_EQ(r.size(), 10u) << s.command;
    EXPECT_EQ(r[6], s.want_status) << s.command;
    EXPECT_NE(r[4], r[5]) << "incomplete: done and size differ";
  }
  std::vector<std::string> r = row_with(sim("show dl"), 1, hash);
  EXPECT_EQ(r[7], "High");
  double elapsed = now_s() - start;
  // Bytes done may not exceed 100 * 1024 per second elapsed, plus 0.1 s of slack. Example: after 2
  // s the bound is 100 * 1024 * 2.1 = 215040.
  EXPECT_LE(std::stoll(r[4]), (long long)(100 * 1024 * (elapsed + 0.1))) << "over the limit";
  EXPECT_NE(sim("info dl " + hash).find("Name: Holiday Video 2023.avi\n"), std::string::npos);
  sim("cancel " + hash);
  EXPECT_TRUE(row_with(sim("show dl"), 1, hash).empty());
  // After cancel the hash is unknown, so pause must answer with an Error line.
  EXPECT_EQ(first_line(sim("pause " + hash)).rfind("Error:", 0), 0u);
}

TEST_F(DaemonSim, CompletedDownloadIsSharedThenClearedAndDeleted) {
  sim("set bwlimit down 65535");
  std::string name = "<script>alert(1)</script> Holiday.avi";
  std::string hash = download("holiday", name);
  ASSERT_EQ(hash.size(), 32u);
  std::vector<std::string> r;
  // Polls up to 40 times at 100 ms, about 4 s, for the Complete status.
  for (int i = 0; i < 40; ++i) {
    r = row_with(sim("show dl"), 1, hash);
    if (r.size() == 10 && r[6] == "Complete") break;
    usleep(100000);
  }
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[0], name);
  EXPECT_EQ(r[6], "Complete");
  EXPECT_EQ(r[4], r[5]) << "complete: done and size read the same";
  EXPECT_EQ(r[5], "3400000");
  EXPECT_EQ(row_with(sim("show shared"), 1, hash).at(0), name);
  // Results field 5 is blue while the finished file is still in the download list and green once
  // clear completed leaves it only shared.
  EXPECT_EQ(row_with(sim("results"), 2, hash).at(5), "blue");
  sim("clear completed");
  EXPECT_TRUE(row_with(sim("show dl"), 1, hash).empty());
  EXPECT_EQ(row_with(sim("results"), 2, hash).at(5), "green");
  sim("priority shared veryhigh " + hash);
  EXPECT_EQ(row_with(sim("show shared"), 1, hash).at(3), "Very high");
  sim("delete " + hash);
  EXPECT_TRUE(row_with(sim("show shared"), 1, hash).empty());
}

TEST_F(DaemonSim, Ed2kLinksAndRenames) {
  std::string h1 = "0123456789ABCDEF0123456789ABCDEF", h2 = "FEDCBA9876543210FEDCBA9876543210";
  std::string l1 = "ed2k://|file|%3Cimg%20src%3Dx%3E%20Film.avi|1000|" + h1 + "|/";
  std::string l2 = "ed2k://|file|b.txt|20|" + h2 + "|/";
  // A batch with one bad link is refused as a whole. The message names the bad link as the 2nd,
  // and the next check confirms the valid first link was not added.
  EXPECT_EQ(first_line(sim("add " + l1 + " ed2k://|file|x|1|zz|/")),
            "Error: the 2nd link is not a valid ed2k link (ed2k://|file|NAME|SIZE|HASH|/);"
            " nothing was added.");
  EXPECT_TRUE(row_with(sim("show dl"), 1, shown(h1)).empty()) << "a refused batch adds nothing";
  EXPECT_NE(first_line(sim("add " + l1 + " " + l2)).find("successful"), std::string::npos);
  // The percent-encoded name in the link appears decoded in the list. shown() lowers the hash
  // because listings print it lower-case.
  EXPECT_EQ(row_with(sim("show dl"), 1, shown(h1)).at(0), "<img src=x> Film.avi");
  EXPECT_EQ(row_with(sim("show dl"), 1, shown(h2)).at(5), "20");
  // A link already in the list is told as such, never as added.
  std::string h3 = "00112233445566778899AABBCCDDEEFF", l3 = "ed2k://|file|c.txt|30|" + h3 + "|/";
  // A link already listed is refused. In a mixed batch the new link is still added, as the check
  // after shows for c.txt.
  EXPECT_EQ(sim("add " + l1), "Error: the 1st link is already in the download list or shared.\n");
  EXPECT_EQ(sim("add " + l3 + " " + l2),
            "Error: the 2nd link is already in the download list or shared; the other link was added.\n");
  EXPECT_EQ(row_with(sim("show dl"), 1, shown(h3)).at(0), "c.txt");
  EXPECT_NE(first_line(sim("filename set " + h2 + " new \"name\".txt")).find("successful"),
            std::string::npos);
  // filename get answers with two-field rows, and the new name must be one of them.
  EXPECT_EQ(row_with(sim("filename get " + h2), 0, "new \"name\".txt").size(), 2u);
  EXPECT_EQ(row_with(sim("show dl"), 1, shown(h2)).at(0), "new \"name\".txt");
  // A name holding a slash is refused.
  EXPECT_EQ(first_line(sim("filename set " + h2 + " a/b")).find("successful"), std::string::npos);
}

TEST_F(DaemonSim, SettingsAreCheckedAndPersist) {
  // set dir accepts only an existing absolute folder under the appliance root, so the test creates
  // it first.
  ts::make_dirs(APPLIANCE_ROOT "/share/My Files");  // folders are real paths
  struct Case {
    const char* set;
    bool accepted;
    const char* get;
    const char* want;  // a line of the get output
  } cases[] = {
      {"set maxconn 200", true, "get maxconn", "Max connections: 200"},
      {"set maxconn 0", false, "get maxconn", "Max connections: 200"},
      {"set maxconn 10001", false, "get maxconn", "Max connections: 200"},
      {"set port 5000 5001", true, "get port", "TCP port: 5000"},
      {"set port 80 5001", false, "get port", "UDP port: 5001"},
      {"set port 6000", false, "get port", "TCP port: 5000"},
      {"set nickname <b>Me</b> \"x\" 'y'", true, "get nickname", "Nickname: <b>Me</b> \"x\" 'y'"},
      {"set nickname", false, "get nickname", "Nickname: <b>Me</b> \"x\" 'y'"},
      {"set dir " APPLIANCE_ROOT "/share/My Files", true, "get dir", "Incoming directory: " APPLIANCE_ROOT "/share/My Files"},
      {"set dir relative/path", false, "get dir", "Incoming directory: " APPLIANCE_ROOT "/share/My Files"},
      {"set dir " APPLIANCE_ROOT "/share/Missing", false, "get dir", "Incoming directory: " APPLIANCE_ROOT "/share/My Files"},
      {"set dir /share/My Files", false, "get dir", "Incoming directory: " APPLIANCE_ROOT "/share/My Files"},
      {"set dir " APPLIANCE_ROOT "/share/../etc", false, "get dir", "Incoming directory: " APPLIANCE_ROOT "/share/My Files"},
      {"set bwlimit up 150", true, "get bwlimits", "Upload limit: 150"},
      {"set bwlimit up -1", false, "get bwlimits", "Upload limit: 150"},
      {"set bwlimit down 1000001", false, "get bwlimits", "Download limit: 300"},
  };
  // Cases run in order, and each refused set must leave the value the last accepted one stored, so
  // reordering the table changes the expected values. The download limit is never set here, so 300
  // is its value in a fresh state.
  for (const Case& c : cases) {
    std::string answer = first_line(sim(c.set));
    // An answer counts as accepted if it holds "successful" or begins with "Max ".
    bool accepted = answer.find("successful") != std::string::npos ||
                    (answer.rfind("Max ", 0) == 0);
    EXPECT_EQ(accepted, c.accepted) << c.set << " -> " << answer;
    EXPECT_NE(sim(c.get).find(std::string(c.want) + "\n"), std::string::npos) << c.set;
  }
}

// A refusal is one line "Error: ...." with exit status 1 (called wrongly) or 5 (refused by
// the daemon), and never repeats the caller's words: a word holding "successful" must not
// reach the confirmation reader.
TEST_F(DaemonSim, RefusalsAreOneErrorLineWithoutTheCallersWords) {
  const std::string hash = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    std::string command;
    int exit_code;
  } cases[] = {
      {"bogus successful", 1},
      {"show successful", 1},
      {"connect successful", 1},
      {"disconnect successful", 1},
      {"server add 10.0.0.1:99999 successful", 1},
      {"server add 192.0.2.10 4661 successful", 5},
      {"server urladd ftp://successful.example/", 1},
      {"server remove successful", 5},
      {"server modify 192.0.2.10:4661 successful now", 1},
      {"server modify 10.9.9.9:4661 priority high", 5},
      {"delete successful", 5},
      {"pause successful", 5},
      {"priority dl successful " + hash, 1},
      {"priority shared high successful", 5},
      {"info dl successful", 5},
      {"filename get", 1},
      {"filename set successful new.txt", 5},
      {"add ed2k://|file|a.txt|1|" + hash + "|/ ed2k://|file|successful|x|/", 1},
      {"download successful", 1},
      {"download 999", 5},
      {"get successful", 1},
      {"set bwlimit up successful", 1},
      {"set maxconn successful", 1},
      {"set port successful 5000", 1},
      {"set dir /nonexistent/successful", 1},  // a wrong value, as amulecmd-ec says too
      {"set dir successful", 1},
      {"set nickname successful" + std::string(45, 'n'), 1},
      {"search successful", 1},
      {"search avail successful", 1},
      {"results successful 2", 1},
  };
  // Each case must exit with its listed status and print exactly one line that starts "Error: "
  // and ends ".\n" (the first ".\n" is the last two characters), without echoing the word
  // "successful".
  for (const Case& c : cases) {
    ts::RunResult r = run_argv({SIM_CLIENT, "-c", c.command});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << " -> " << r.out;
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << c.command << " -> " << r.out;
    EXPECT_EQ(r.out.find(".\n"), r.out.size() - 2) << c.command << ": one line -> " << r.out;
    EXPECT_EQ(r.out.find("successful"), std::string::npos) << c.command << " -> " << r.out;
  }
  // The add case holds a valid link before an invalid one, and that valid hash must still be
  // absent.
  EXPECT_TRUE(row_with(sim("show dl"), 1, hash).empty()) << "a refused batch adds nothing";
}

// What taskrun makes of the client's failures. Stopped: a listing is one record holding the
// message in its first field and no identifying field, a labelled answer the field Error, a
// confirmation its failure.
// Running: a refusal whose words hold "successful" is never read as "OK".
TEST_F(DaemonSim, TaskrunNeverReadsAFailureAsSuccess) {
  std::string client = paths::kClient;
  // The simulated client is copied to the client path so that taskrun, run with a bare PATH, finds
  // it there; the copy is removed at the end.
  ts::make_dirs(client.substr(0, client.rfind('/')));
  ts::write_file(client, ts::read_file(SIM_CLIENT), 0755);
  auto taskrun = [](const std::string& request) {
    ts::RunOptions o;
    o.argv = {TASKRUN_BINARY, request};
    o.env = {"PATH=/usr/bin:/bin"};
    o.timeout_seconds = 20;
    return ts::run_program(o).out;
  };
  const std::string refused[] = {
      "amule_add_ed2k ed2k://|file|successful|x|/",
      std::string("amule_set_dir ") + paths::kDataRoot + "/nonexistent/successful",
      "amule_server_add 192.0.2.10 4661 successful",
      "amule_server_urladd ftp://successful.example/",
      "amule_filename_set successful new.txt",
      "amule_set_nickname successful_nickname_that_is_longer_than_fifty_bytes_xx",
  };
  for (const std::string& request : refused) {
    std::string doc = taskrun(request);
    // Refused requests still give errno0 0, but the status field must never read OK.
    EXPECT_NE(doc.find("\"errno0\": 0"), std::string::npos) << request << " -> " << doc;
    EXPECT_EQ(doc.find("\"_status\": \"OK\""), std::string::npos) << request << " -> " << doc;
  }
  // Numbers outside the settings' ranges never reach the client.
  for (const char* request : {"amule_set_maxconn successful", "amule_set_port successful 5000"}) {
    // A number taskrun rejects itself gives errno0 2 instead of reaching the client.
    std::string doc = taskrun(request);
    EXPECT_NE(doc.find("\"errno0\": 2"), std::string::npos) << request << " -> " << doc;
  }
  // shutdown stops the simulated daemon, so every request below meets a stopped daemon.
  sim("shutdown");
  struct Case {
    const char* request;
    const char* record;
  } stopped[] = {
      {"amule_show_dl",
       R"({ "_filename": "Error: the daemon is not running.", "_hash": "", )"
       R"("_downloaded_ratio": "", "_source": "", "_donesize": "", "_filesize": "", )"
       R"("_status": "", "_priority": "", "_speed": "", "_remaining": "" })"},
      {"amule_show_server",
       R"({ "_ip": "Error: the daemon is not running.", "_port": "", "_server_name": "", )"
       R"("_ping": "", "_user": "", "_user_max": "", "_file": "", "_prio": "", "_fail": "", )"
       R"("_conn_stat": "" })"},
      {"amule_search_result",
       R"({ "_serialNo": "Error: the daemon is not running.", "_filename": "", "_hash": "", )"
       R"("_filesize": "", "_source": "", "_color": "" })"},
      {"amule_status", R"({ "_Error": " the daemon is not running." })"},
      {"amule_connect", R"({ "_Error": " the daemon is not running.\n" })"},
      {"amule_set_maxconn 5", R"({ "_status": "Failed to set Max connection." })"},
      {"amule_add_ed2k x", R"({ "_status": "Error: the daemon is not running." })"},
  };
  // Each answer is compared whole: one record inside qvshdata0, then errno0 0 and errmsg0 OK.
  for (const Case& c : stopped) {
    EXPECT_EQ(taskrun(c.request), std::string(R"({ "qvshdata0": [ )") + c.record +
                                      R"( ], "errno0": 0, "errmsg0": "OK" })" + "\n")
        << c.request;
  }
  unlink(client.c_str());
}

TEST_F(DaemonSim, ServerListEdits) {
  struct Case {
    const char* command;
    bool success;
  } cases[] = {
      {"server add 10.0.0.1 4661 My <i>Server</i>", true},
      {"server add 10.0.0.1 4661", false},
      {"server add 10.0.0.256 4661", false},
      {"server add 10.0.0.2 0", false},
      {"server add", false},
      {"server add 10.0.0.2:4242", true},
      {"server urladd http://example.invalid/server.met", true},
      {"server urladd ftp://example.invalid/server.met", false},
  };
  for (const Case& c : cases) {
    // Success is judged from the first line of each answer only.
    bool ok = first_line(sim(c.command)).find("successful") != std::string::npos;
    EXPECT_EQ(ok, c.success) << c.command;
  }
  std::vector<std::string> r = row_with(sim("show servers"), 0, "10.0.0.1");
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[2], "My <i>Server</i>");
  EXPECT_EQ(rows(sim("show servers")).size(), 7u);
  sim("server modify 10.0.0.1:4661 priority high");
  EXPECT_EQ(row_with(sim("show servers"), 0, "10.0.0.1").at(7), "High");
  sim("server remove 10.0.0.1:4661");
  // A server can be removed by its name as well as by address:port; the check after looks for it
  // at the address the connect test pairs with that name.
  sim("server remove Quiet Valley Server");
  EXPECT_TRUE(row_with(sim("show servers"), 0, "10.0.0.1").empty());
  EXPECT_TRUE(row_with(sim("show servers"), 0, "203.0.113.5").empty());
}

// Every tab row has exactly the fields the listings read, none empty (a run of TABs
// would merge fields), and every line of a labelled answer has a label.
TEST_F(DaemonSim, OutputShapes) {
  // Connecting and queueing a download first gives the listings and the hash commands real content
  // to check.
  sim("connect");
  download("holiday", "Holiday Snapshots.zip");
  std::string hash = rows(sim("show dl")).at(0).at(1);
  struct Shape {
    std::string command;
    size_t fields;  // 0: labelled lines
  } shapes[] = {
      {"show servers", 10}, {"show dl", 10}, {"show ul", 8}, {"show shared", 10},
      {"results", 6}, {"filename get " + hash, 2}, {"status", 0}, {"statistics", 0},
      {"get bwlimits", 0}, {"info dl " + hash, 0}, {"pause " + hash, 0},
      {"priority dl low " + hash, 0}, {"set bwlimit up 50", 0},
      {"search global \"fake_string\" ", 0}, {"no such command", 0},
  };
  for (const Shape& s : shapes) {
    Rows got = rows(sim(s.command));
    ASSERT_FALSE(got.empty()) << s.command;
    for (const auto& r : got) {
      // A labelled line must be a single field holding a colon, with no TAB anywhere in it.
      if (s.fields == 0) {
        ASSERT_EQ(r.size(), 1u) << s.command;
        EXPECT_NE(r[0].find(':'), std::string::npos) << s.command << ": " << r[0];
        continue;
      }
      ASSERT_EQ(r.size(), s.fields) << s.command;
      // A tab row may hold no empty field, since an empty field would appear as two adjacent TABs.
      for (const auto& f : r) EXPECT_FALSE(f.empty()) << s.command;
    }
  }
}

TEST_F(DaemonSim, StoppedServiceAnswersLikeAnUnreachableDaemon) {
  std::string init = paths::kInitScript;
  ts::make_dirs(init.substr(0, init.rfind('/')));
  ts::write_file(init, ts::read_file(SIM_INIT_SCRIPT), 0755);
  std::string enable = "package " + init + " enable", disable = "package " + init + " disable";
  // Disabling the package through the simulated shell must stop the daemon, so every client run
  // below finds it stopped.
  EXPECT_EQ(run_argv({SIM_QVSH, "-p", "100", "-e", disable}).exit_code, 0);
  // A listing, labelled answers, a confirmation, an unknown command: the same one line.
  for (const char* c : {"status", "show dl", "results", "filename get x", "connect",
                        "download 1", "set maxconn 5", "bogus"}) {
    ts::RunResult r = run_argv({SIM_CLIENT, "-c", c});
    EXPECT_EQ(r.out, kNotRunning) << c;
    // While stopped, every command, unknown ones included, gets the same line and exit status 2.
    EXPECT_EQ(r.exit_code, 2) << c;
  }
  EXPECT_EQ(run_argv({init, "status"}).exit_code, 3);
  EXPECT_EQ(run_argv({SIM_QVSH, "-p", "100", "-e", enable}).exit_code, 0);
  EXPECT_NE(sim("status").find("eD2k: Not connected"), std::string::npos);
  // shutdown stops the daemon without disabling the package, and the init script's start brings it
  // back.
  sim("shutdown");
  EXPECT_EQ(sim("status"), kNotRunning);
  EXPECT_EQ(run_argv({init, "start"}).exit_code, 0);
  EXPECT_NE(sim("status"), kNotRunning);
  const std::vector<std::vector<std::string>> refused = {
      {SIM_QVSH, "-p", "100", "-e", "package " + init + " restart"},
      {SIM_QVSH, "-p", "100", "-e", "package /bin/true enable"},
      {SIM_QVSH, "-p", "x", "-e", enable},
      {SIM_QVSH, "-e", enable},
      {SIM_QVSH, "-p", "100", "-e", enable + " now"},
  };
  // Each malformed shell call must fail with an error message. The status check after the loop
  // shows none of them stopped the daemon.
  for (const auto& argv : refused) {
    ts::RunResult r = run_argv(argv);
    EXPECT_NE(r.exit_code, 0) << argv.back();
    EXPECT_FALSE(r.err.empty()) << argv.back();
  }
  EXPECT_NE(sim("status"), kNotRunning) << "a refused shell command changes nothing";
  unlink(init.c_str());
}

// Runs of several clients at once (one per web request) all get their answer.
TEST_F(DaemonSim, ConcurrentRunsAllSucceed) {
  const int kRuns = 8;
  sim("status");
  std::vector<pid_t> pids;
  std::vector<std::string> outs;
  // Odd-numbered runs set maxconn and even-numbered runs list servers. Each child's stdout goes to
  // a file in its own temporary folder, and all children are spawned before any is waited on, so
  // they run at the same time.
  for (int i = 0; i < kRuns; ++i) {
    outs.push_back(ts::make_temp_dir() + "/out");
    std::string cmd = i % 2 ? "set maxconn " + std::to_string(100 + i) : "show servers";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outs.back().c_str(), O_WRONLY | O_CREAT, 0644);
    const char* argv[] = {SIM_CLIENT, "-c", cmd.c_str(), nullptr};
    pid_t pid = 0;
    // Unlike run_argv, these children inherit the test's own environment, without the added
    // LD_LIBRARY_PATH.
    ASSERT_EQ(posix_spawn(&pid, SIM_CLIENT, &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    // Retries the wait when a signal interrupts it, so every child is reaped before its output is
    // read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int i = 0; i < kRuns; ++i) {
    std::string out = ts::read_file(outs[i]);
    if (i % 2) {
      EXPECT_NE(out.find("successful"), std::string::npos) << out;
    } else {
      // This test edits no servers, so each listing must hold the three rows of a fresh state.
      EXPECT_EQ(rows(out).size(), 3u) << out;
    }
    ts::remove_tree(outs[i].substr(0, outs[i].rfind('/')));
  }
}

}  // namespace

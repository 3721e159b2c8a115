// One table per command family: request, client output, the exact client command, the
// exact document.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/handlers/e2e_support.h"
#include "tests/support/process.h"

namespace handlers_e2e {
namespace {

const std::string kOk = R"({ "_status": "OK" })";

// The value goes in unchanged, so callers pass text already escaped for the document, such as
// "IP\\/port" or "Download failed: 404\\n".
std::string status_record(const std::string& value) {
  return "{ \"_status\": \"" + value + "\" }";
}

// The test root's download area, resolved.
std::string area() {
  // realpath resolves links and "..", so the area names in requests and expected messages are in
  // resolved form; on failure the result is empty, which FoldersStayInTheDownloadArea asserts
  // against.
  char real[PATH_MAX];
  return realpath(paths::kDataRoot, real) == nullptr ? std::string() : std::string(real);
}

// The document's text form of a value: "/" written as "\/".
std::string escaped(std::string value) {
  // The search resumes two places on, past the inserted backslash and the slash itself; for
  // example, "/a/b" becomes "\/a\/b" after inserts at 0 and 3.
  for (size_t slash = value.find('/'); slash != std::string::npos; slash = value.find('/', slash + 2)) {
    value.insert(slash, "\\");
  }
  return value;
}

// A record of the named fields from a row of TAB-separated values (missing ones empty).
std::string row(const std::vector<std::string>& names, const std::string& values) {
  std::string record = "{";
  size_t start = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t tab = values.find('\t', start);
    std::string value = start > values.size() ? "" : values.substr(start, tab - start);
    // With no tab left, start jumps one past the end; for names {a, b, c} and "x\ty" this gives a
    // "x", b "y" and c "", and values past the last name are never read.
    start = tab == std::string::npos ? values.size() + 1 : tab + 1;
    for (size_t slash = value.find('/'); slash != std::string::npos;
         slash = value.find('/', slash + 2)) {
      value.insert(slash, "\\");  // the document writes "/" as "\/"
    }
    record += (i ? ", \"_" : " \"_") + names[i] + "\": \"" + value + "\"";
  }
  return record + " }";
}

using Family = HandlerRun;

TEST_F(Family, ConnectionAndStatus) {
  // A labelled line becomes a field named "_" plus its label, blanks turned to "_", valued with
  // the text after the first colon. connect and statistics keep the newline; status drops it but
  // keeps "\r". A line without a colon is skipped, and a repeated label keeps its last value.
  // Extra words are dropped, but a first word connect or disconnect refuses, including "ED2K" and
  // an empty word for disconnect, gives status 2 with no client run.
  const Case cases[] = {
      {"amule_connect", "Connecting: ed2k\nno colon\nA:b:c\n", "connect",
       R"({ "_Connecting": " ed2k\n", "_A": "b:c\n" })", 0},
      {"amule_connect ED2K", "", "connect ED2K", "{ }", 0},
      {"amule_connect kad now", "", "connect kad", "{ }", 0},
      {"amule_connect now kad", "x: 1\n", "", "", 2},
      {"amule_disconnect", "x: 1", "disconnect", R"({ "_x": " 1" })", 0},
      {"amule_disconnect ed2k extra", "", "disconnect ed2k", "{ }", 0},
      {"amule_disconnect ED2K", "", "", "", 2},
      {"amule_disconnect \"\"", "", "", "", 2},
      {"amule_status extra words", "Two words: a\r\n:lead\nk: 1\nk: 2\n", "status",
       R"({ "_Two_words": " a\r", "_": "lead", "_k": " 2" })", 0},
      {"amule_statistics", "Up: 1\nDown:2\n", "statistics", R"({ "_Up": " 1\n", "_Down": "2\n" })",
       0},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(Family, ServerList) {
  const std::vector<std::string> fields = {"ip",       "port", "server_name", "ping", "user",
                                           "user_max", "file", "prio",        "fail", "conn_stat"};
  const std::string failed_add =
      status_record("Failed to add server; the IP\\/port may be filtered or already in the list.");
  const Case cases[] = {
      {"amule_show_server x",
       "1.2.3.4\t4661\tBig one\t0\t0\t0\t0\t0\t0\tConnected\n"
       "5.6.7.8\t\t4242\tSmall\t00\t10\t0x\t 0\tHigh\t1\tIdle\tmore\n",
       "show servers",
       row(fields, "1.2.3.4\t4661\tBig one\t\t\t\t\t0\t0\tConnected") + ", " +
           row(fields, "5.6.7.8\t4242\tSmall\t00\t10\t0x\t 0\tHigh\t1\tIdle"),
       0},
      {"amule_show_server", "", "show servers", "", 0},
      {"amule_server_add 1.2.3.4 4661", "Server added unsuccessfully\n", "server add 1.2.3.4 4661",
       kOk, 0},
      {"amule_server_add", "Bad address\nsuccessful\n", "server add", failed_add, 0},
      {"amule_server_add x", "", "server add x", "{ }", 0},
      {"amule_server_urladd http://h/s.met", "Download failed: 404\nsuccessful\n",
       "server urladd http://h/s.met", status_record("Download failed: 404\\n"), 0},
      {"amule_server_urladd a b", "ok successful\n", "server urladd a b", kOk, 0},
      {"amule_server_remove 1.2.3.4:4661 ignored", "Not removed\n", "server remove 1.2.3.4:4661",
       kOk, 0},
      {"amule_server_remove", "", "", "", 2},
      {"amule_server_modify  a  \"b c\"  \"\" d", "error\n", "server modify a b c  d", kOk, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(Family, TransferListings) {
  const std::vector<std::string> dl = {"filename", "hash",     "downloaded_ratio", "source",
                                       "donesize", "filesize", "status",           "priority",
                                       "speed",    "remaining"};
  const std::vector<std::string> ul = {"client_hash",   "client_name", "filename",
                                       "uploaded_size", "speed",       "waited_time",
                                       "xfer_time",     "upload_state"};
  const std::vector<std::string> shared = {"filename", "hash",        "filesize",
                                           "priority", "xferred_size", "xferred_size_all",
                                           "request",  "request_all",  "accepted",
                                           "accepted_all"};
  const std::string done = "a.iso\th1\t100%\t3\t700 MB\t700 MB\tDone\tHigh\t0\t0 s";
  const std::string going = "b.avi\th2\t50%\t5\t700 MB\t700MB\tActive\tAuto\t10 kB/s\t1 h";
  const std::string downloads = done + "\n" + going + "\n\nc\th3\n";
  const std::string all =
      row(dl, done) + ", " + row(dl, going) + ", " + row(dl, "c\th3");
  const std::string ul_row = "ch\tpeer\tf.txt\t1 MB\t2 kB/s\t5 s\t6 s\tUploading";
  const std::string shared_row = "s.txt\th\t1 kB\tLow\t0\t0\t1\t2\t3\t4";
  // Under complete, a one-field error line still comes back as a row, while output holding only
  // the going row gives no record. Extra values and leading empty fields are dropped, and the
  // blank line in downloads is skipped.
  const Case cases[] = {
      {"amule_show_dl", downloads, "show dl", all, 0},
      {"amule_show_dl_complete", downloads, "show dl", row(dl, done), 0},
      {"amule_show_dl_incomplete x", downloads, "show dl",
       row(dl, going) + ", " + row(dl, "c\th3"), 0},
      {"amule_show_dl_complete", going + "\n", "show dl", "", 0},
      {"amule_show_dl_complete", "Error: the daemon is not running.\n", "show dl",
       row(dl, "Error: the daemon is not running."), 0},
      {"amule_show_ul", ul_row + "\textra\n", "show ul", row(ul, ul_row), 0},
      {"amule_show_ul", "", "show ul", "", 0},
      {"amule_show_shared", "\t\t" + shared_row + "\n", "show shared", row(shared, shared_row), 0},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(Family, HousekeepingAndLinks) {
  // clear completed and delete answer OK whatever the client prints, and an empty reply to add
  // gives an empty record. When add's first line lacks "successful", that line becomes the status
  // with "\r" kept but the newline dropped, unlike server urladd.
  const Case cases[] = {
      {"amule_clear_completed x", "whatever\n", "clear completed", kOk, 0},
      {"amule_add_ed2k ed2k://|file|a|1|h|/ ed2k://|file|b|2|h|/", "Links added successfully\n",
       "add ed2k://|file|a|1|h|/ ed2k://|file|b|2|h|/", kOk, 0},
      {"amule_add_ed2k bad", "Invalid link\r\nmore successful\n", "add bad",
       status_record("Invalid link\\r"), 0},
      {"amule_add_ed2k", "", "add", "{ }", 0},
      {"amule_shared_delete f.txt extra", "No such file\n", "delete f.txt", kOk, 0},
      {"amule_shared_delete", "", "", "", 2},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(Family, Settings) {
  // get takes a lowercase word and drops newlines and the colon-less line. Numbers are checked
  // before the client runs: bwlimit takes 65535 but not 65536 or -1, maxconn takes 10000 but not
  // 0, 10001 or "+5", and ports must lie from 1024 to 65535. A set is judged by its first line, so
  // "Refused" before "successful" gives the command's own failure message.
  const Case cases[] = {
      {"amule_get port", "TCP port: 4662\nUDP port: 4672\nnone\n", "get port",
       R"({ "_TCP_port": " 4662", "_UDP_port": " 4672" })", 0},
      {"amule_get nickname x", "Nick:me\n", "get nickname", R"({ "_Nick": "me" })", 0},
      {"amule_get Port", "", "", "", 2},
      {"amule_get", "", "", "", 2},
      {"amule_set_bwlimits up 100 x", "Upload limit: 100\n", "set bwlimit up 100",
       R"({ "_Upload_limit": " 100\n" })", 0},
      {"amule_set_bwlimits UP 100", "", "", "", 2},
      {"amule_set_bwlimits down", "", "", "", 2},
      // The ranges of the contract's table: the largest value runs, one past it never does.
      {"amule_set_bwlimits down 65535", "Download limit: 65535\n", "set bwlimit down 65535",
       R"({ "_Download_limit": " 65535\n" })", 0},
      {"amule_set_bwlimits down 65536", "", "", "", 2},
      {"amule_set_bwlimits up -1", "", "", "", 2},
      {"amule_set_maxconn 0", "", "", "", 2},
      {"amule_set_maxconn 10001", "", "", "", 2},
      {"amule_set_maxconn +5", "", "", "", 2},
      {"amule_set_maxconn 10000", "Set successfully\n", "set maxconn 10000", kOk, 0},
      {"amule_set_port 1023 4672", "", "", "", 2},
      {"amule_set_port 4662 65536", "", "", "", 2},
      {"amule_set_port 1024 65535", "successful\n", "set port 1024 65535", kOk, 0},
      {"amule_set_maxconn 50", "Set successfully\n", "set maxconn 50", kOk, 0},
      {"amule_set_maxconn 50", "Refused\nsuccessful\n", "set maxconn 50",
       status_record("Failed to set Max connection."), 0},
      {"amule_set_maxconn 50", "", "set maxconn 50", "{ }", 0},
      {"amule_set_maxconn", "", "", "", 2},
      {"amule_set_port 4662 4672 x", "no\n", "set port 4662 4672",
       status_record("Failed to set port number."), 0},
      {"amule_set_port 4662", "", "", "", 2},
      {"amule_set_dir " + area() + "/a b", "successful\n", "set dir " + area() + "/a b", kOk, 0},
      {"amule_set_dir", "no\n", "set dir", status_record("Failed to set directory."), 0},
      {"amule_set_nickname \"my name\" x", "successful", "set nickname my name x", kOk, 0},
      {"amule_set_nickname", "x\n", "set nickname", status_record("Failed to set user's nickname."),
       0},
  };
  for (const Case& c : cases) check(c);
}

// Incoming and temporary folders stay inside the download area, wherever a link or ".."
// would lead; a refusal names the area and the client never runs.
TEST_F(Family, FoldersStayInTheDownloadArea) {
  const std::string a = area();
  ASSERT_FALSE(a.empty());
  const std::string out = a + "/out";
  unlink(out.c_str());
  // The link points to /etc, so a path that reads as inside the area resolves outside it and must
  // be refused.
  ASSERT_EQ(symlink("/etc", out.c_str()), 0);
  // The message carries the area's path, so it goes through escaped to match the document's "\/".
  // Refusals give this record with status 2, not an empty one.
  const std::string refused =
      status_record(escaped("Error: the folder must be an absolute path inside the download area " + a + "."));
  // incoming and TEMP name their folder in either case, a quoted path keeps its blank, and a bare
  // path goes out as set dir with no folder word. get area is answered without running the client.
  const Case cases[] = {
      {"amule_set_dir " + a, "successful\n", "set dir " + a, kOk, 0},
      {"amule_set_dir incoming " + a + "/new/folder", "successful\n",
       "set dir incoming " + a + "/new/folder", kOk, 0},
      {"amule_set_dir TEMP \"" + a + "/my temp\"", "successful\n", "set dir TEMP " + a + "/my temp", kOk, 0},
      {"amule_set_dir /etc", "", "", refused, 2},
      {"amule_set_dir incoming /etc", "", "", refused, 2},
      {"amule_set_dir temp " + a + "/../..", "", "", refused, 2},
      {"amule_set_dir incoming " + a + "/new/../../x", "", "", refused, 2},
      {"amule_set_dir " + a + "/out", "", "", refused, 2},
      {"amule_set_dir incoming " + a + "/out/new", "", "", refused, 2},
      {"amule_set_dir incoming", "", "", refused, 2},
      {"amule_set_dir share/Download", "", "", refused, 2},
      {"amule_set_dir \"" + a + "/a\\\"b\"", "", "", refused, 2},
      {"amule_get area", "", "", "{ \"_Download_area\": \"" + escaped(a) + "\" }", 0},
  };
  for (const Case& c : cases) check(c);
  unlink(out.c_str());
}

TEST_F(Family, DownloadControl) {
  // Download is judged by the last line: a final "Download File" line gives OK, while an empty
  // reply or a later Error line gives this message.
  const std::string failed =
      status_record("Failed to download specified file, please search file again.");
  // Download priority takes high or auto but not veryhigh or release, which only shared priority
  // takes, and it goes out as "priority dl high h1". Shared priority refuses "Auto" in capitals.
  const Case cases[] = {
      {"amule_download 3 x", "Download File: x.avi\n", "download 3", kOk, 0},
      {"amule_download 3", "", "download 3", failed, 0},
      {"amule_download 3", "Download File: x\nError\n", "download 3", failed, 0},
      {"amule_download 3", "Error\nDownload File: x", "download 3", kOk, 0},
      {"amule_download", "", "", "", 2},
      {"amule_download_cancel h1 x", "Result: done\nno\n", "cancel h1",
       R"({ "_Result": " done\n" })", 0},
      {"amule_download_pause h1", "A: 1\nA: 2", "pause h1", R"({ "_A": " 2" })", 0},
      {"amule_download_resume h1", "", "resume h1", "{ }", 0},
      {"amule_download_pause", "", "", "", 2},
      {"amule_dl_priority high h1", "P: high\n", "priority dl high h1", R"({ "_P": " high\n" })",
       0},
      {"amule_dl_priority auto h1 x", "", "priority dl auto h1", "{ }", 0},
      {"amule_dl_priority veryhigh h1", "", "", "", 2},
      {"amule_dl_priority release h1", "", "", "", 2},
      {"amule_dl_priority high", "", "", "", 2},
      {"amule_shared_priority veryhigh h1", "", "priority shared veryhigh h1", "{ }", 0},
      {"amule_shared_priority release h1", "", "priority shared release h1", "{ }", 0},
      {"amule_shared_priority Auto h1", "", "", "", 2},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(Family, DetailsAndFileNames) {
  // Info requests refuse a missing word and "a b" alike. Their labelled lines lose the newline and
  // split at the first colon only, so "T: x: y" keeps " x: y". File names come back as rows of
  // name and count, with blank lines skipped and a missing count empty.
  const Case cases[] = {
      {"amule_info_dl h1", "Name: a b\nSize:1\nno colon\nT: x: y\n", "info dl h1",
       R"({ "_Name": " a b", "_Size": "1", "_T": " x: y" })", 0},
      {"amule_info_ul h1", "", "info ul h1", "{ }", 0},
      {"amule_info_shared h1", "Up: 1\n", "info shared h1", R"({ "_Up": " 1" })", 0},
      {"amule_info_dl", "", "", "", 2},
      {"amule_info_dl a b", "", "", "", 2},
      {"amule_filename_get h1", "a.avi\t3\nb.avi\n\n", "filename get h1",
       R"({ "_filename": "a.avi", "_count": "3" }, { "_filename": "b.avi", "_count": "" })", 0},
      {"amule_filename_get", "", "", "", 2},
      {"amule_filename_set h1 new name", "Rename failed\nsuccessful\n", "filename set h1 new name",
       status_record("Rename failed\\n"), 0},
      {"amule_filename_set", "successful\n", "filename set", kOk, 0},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace handlers_e2e

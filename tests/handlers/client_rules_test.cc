// Rules every command shares: words reach the client unchanged and nothing else runs, a
// client that cannot start, the command line limit, output read in pieces.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/handlers/e2e_support.h"
#include "tests/support/process.h"

namespace handlers_e2e {
namespace {

using ClientRules = HandlerRun;

TEST_F(ClientRules, HostileWordsReachTheClientUnchanged) {
  const std::string marker = APPLIANCE_ROOT "/pwned";
  const std::string kOk = R"({ "_status": "OK" })";
  const Case cases[] = {
      {"amule_server_modify $(touch " + marker + ") `touch " + marker + "`", "",
       "server modify $(touch " + marker + ") `touch " + marker + "`", kOk, 0},
      {"amule_server_modify ;touch " + marker + " >" + marker + " && '", "",
       "server modify ;touch " + marker + " >" + marker + " && '", kOk, 0},
      {"amule_server_modify \"a\\\"b\" $HOME \\", "", "server modify a\\\"b $HOME \\", kOk, 0},
      {"amule_shared_delete $(touch${IFS}" + marker + ")", "",
       "delete $(touch${IFS}" + marker + ")", kOk, 0},
      {"amule_connect \"x\\\" ; touch " + marker + " ; \\\"\"", "",
       "connect x\\\" ; touch " + marker + " ; \\\"", "{ }", 0},
  };
  for (const Case& c : cases) check(c);
  EXPECT_FALSE(testing_support::file_exists(marker));
}

TEST_F(ClientRules, ClientThatCannotStartGivesExecuteError) {
  const char* const requests[] = {"amule_status",       "amule_show_dl",
                                  "amule_server_add x", "amule_search_reset",
                                  "amule_download 1",   "amule_shutdown"};
  unlink(paths::kClient);
  for (const char* request : requests) {
    EXPECT_EQ(run_taskrun({request}), document("", 2)) << request;
  }
  testing_support::write_file(paths::kClient, "#!/bin/sh\necho x: 1\n", 0644);
  EXPECT_EQ(run_taskrun({"amule_status"}), document("", 2)) << "not executable";
  ASSERT_TRUE(stub_client::install());
  EXPECT_EQ(run_taskrun({"amule_status"}), document("{ }", 0));
}

TEST_F(ClientRules, CommandsPastTheLineLimitAreRefusedWhole) {
  const std::string fits(434 - 8, 'w');  // "connect " and the word: exactly 434
  std::string links;  // "add" and 42 links of 10 + 1 blank, then one of 10: exactly 434
  for (int i = 0; i < 42; ++i) links += " ed2k-" + std::to_string(1000 + i);
  links += " " + std::string(10, 'L');
  const Case cases[] = {
      {"amule_connect " + fits, "", "connect " + fits, "{ }", 0},
      {"amule_connect " + fits + "w", "", "", "", 2},
      {"amule_add_ed2k" + links, "", "add" + links, "{ }", 0},
      {"amule_add_ed2k" + links + " x", "", "", "", 2},
      {"amule_set_nickname" + links + " xy", "", "", "", 2},
      {"amule_shared_delete " + fits + "www", "", "", "", 2},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClientRules, OutputIsReadInPiecesOfTheLineBuffer) {
  const std::string first(10239, 'x');
  const Case cases[] = {
      // Only the first piece of a long first line is the confirmation line.
      {"amule_server_urladd u", first + "y successful\n", "server urladd u",
       R"({ "_status": ")" + first + R"(" })", 0},
      // A long labelled line: its second piece has no colon of its own.
      {"amule_statistics", "k:" + first + "\nm: 1\n", "statistics",
       R"({ "_k": ")" + first.substr(2) + R"(", "_m": " 1\n" })", 0},
      // A long row: its second piece is a row of its own.
      {"amule_filename_get h", first + "\tz\n", "filename get h",
       R"({ "_filename": ")" + first + R"(", "_count": "" }, { "_filename": "z", "_count": "" })",
       0},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClientRules, ClientExitStatusIsIgnoredAndEachRequestRunsOnce) {
  stub_client::set_exit(7);
  stub_client::set_output("successful\n");
  EXPECT_EQ(run_taskrun({"amule_set_maxconn 5", "amule_clear_completed"}),
            R"({ "qvshdata0": [ { "_status": "OK" } ], "errno0": 0, "errmsg0": "OK", )"
            R"("qvshdata1": [ { "_status": "OK" } ], "errno1": 0, "errmsg1": "OK" })");
  EXPECT_EQ(client_commands(), (std::vector<std::string>{"set maxconn 5", "clear completed"}));
}

}  // namespace
}  // namespace handlers_e2e

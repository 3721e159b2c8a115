// Command parsing and the output rules the handlers depend on.
#include "ecclient/client.h"

#include <gtest/gtest.h>

#include "ecclient/commands.h"

namespace ec {
namespace {

TEST(Commands, FindsTheLongestNameAndHandsOverTheRest) {
  struct Case {
    const char* text;
    CommandFn want;
    std::vector<std::string> words;
  } cases[] = {
      {"status", cmd_status, {}},
      {"show dl", cmd_show_dl, {}},
      {"SHOW Servers", cmd_show_servers, {}},
      {"search reset", cmd_search_reset, {}},
      {"search global \"fake_string\" ", cmd_search, {"global", "fake_string"}},
      {"search avail 3", cmd_search_filter, {"avail", "3"}},  // the filter keeps its word
      {"server add 1.2.3.4 4661 My  Server", cmd_server_add, {"1.2.3.4", "4661", "My", "Server"}},
      {"set nickname a \"b c\"", cmd_set, {"nickname", "a", "b c"}},
      {"priority dl high abc", cmd_priority, {"dl", "high", "abc"}},
  };
  for (const Case& c : cases) {
    Args args;
    const Command* command = find_command(c.text, &args);
    ASSERT_NE(command, nullptr) << c.text;
    EXPECT_EQ(command->run, c.want) << c.text;
    EXPECT_EQ(args.words, c.words) << c.text;
  }
  Args args;
  EXPECT_EQ(find_command("show", &args), nullptr);
  EXPECT_EQ(find_command("reboot now", &args), nullptr);
  EXPECT_EQ(find_command("", &args), nullptr);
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

}  // namespace
}  // namespace ec

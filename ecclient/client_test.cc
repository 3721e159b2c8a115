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

TEST(Output, ErrorsOfListingsStayOffTheRows) {
  Context labelled;
  fail(&labelled, kExitDown, "the aMule daemon does not answer");
  EXPECT_EQ(labelled.out, "Error: the aMule daemon does not answer\n");
  EXPECT_EQ(labelled.exit_code, kExitDown);
  Context rows;
  rows.rows_output = true;
  fail(&rows, kExitDown, "down\nnow");
  EXPECT_EQ(rows.out, "");
  EXPECT_EQ(rows.err, "Error: down now\n");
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

/*
 * Drives dispatch_in and dispatch through fake tables whose handlers record which handler ran and
 * the words it got. The cases check that the command text ends at the last '|', that names match
 * exactly and case-sensitively, and that texts the tokenizer rejects return kStatusExecError
 * without running a handler. Other tests check that a rejected text leaves nothing for the next
 * request, that handlers keep their word arrays, and that dispatch follows the latest table given
 * to dispatch_use.
 */
#include "executor/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "executor/tokenizer.h"

namespace {

using Words = std::vector<std::string>;

// What the last handler call saw: which handler, and its words.
std::string g_called;
Words g_words;

// The words are copied into strings so that the checks do not depend on the handler's arrays.
int record(const char* handler, int count, char** words) {
  g_called = handler;
  g_words.assign(words, words + count);
  return 0;
}

int handle_status(int count, char** words) { return record("status", count, words); }
int handle_search(int count, char** words) { return record("search", count, words); }
// Returns 3, which shows that a handler's return value becomes dispatch_in's status.
int handle_result(int count, char** words) { return record("result", count, words) + 3; }
int handle_listing(int count, char** words) { return record("listing", count, words); }
// Registered after the first "amule_status". find_command returns the first match, so this handler
// never runs.
int handle_shadowed(int count, char** words) { return record("shadowed", count, words); }
int handle_nickname(int count, char** words) { return record("nickname", count, words); }

// The two listing names are each a prefix or extension of the other and share one handler, which
// checks that lookup is not by prefix.
const Command kFakeTable[] = {
    {"amule_status", handle_status},
    {"amule_search", handle_search},
    {"amule_search_result", handle_result},
    {"amule_show_dl", handle_listing},
    {"amule_show_dl_complete", handle_listing},
    {"amule_status", handle_shadowed},
    {"amule_set_nickname", handle_nickname},
};

struct DispatchCase {
  std::string line;
  int status;
  std::string called;  // empty: no handler runs
  Words words;
};

TEST(DispatchTest, FakeTable) {
  const DispatchCase cases[] = {
      {"amule_status|js 0", 0, "status", {"amule_status"}},
      {"amule_status|js 0 last\n", 0, "status", {"amule_status"}},
      {"amule_status one two|js 4", 0, "status", {"amule_status", "one", "two"}},
      {"  \tamule_status|js 0", 0, "status", {"amule_status"}},
      {"amule_status", 0, "status", {"amule_status"}},
      {"amule_search|js 0", 0, "search", {"amule_search"}},
      {"amule_search_result 3|js 0", 3, "result", {"amule_search_result", "3"}},
      {"amule_show_dl_complete|js 0", 0, "listing", {"amule_show_dl_complete"}},
      {"amule_show_dl|js 0", 0, "listing", {"amule_show_dl"}},
      // The command text ends at the last "|".
      {"amule_set_nickname a|b|js 1 last", 0, "nickname", {"amule_set_nickname", "a|b"}},
      {"amule_set_nickname \"my|name\" x|js 2", 0, "nickname", {"amule_set_nickname", "my|name", "x"}},
      {"amule_set_nickname \"my name\"|js 0", 0, "nickname", {"amule_set_nickname", "my name"}},
      // Not in the table: exact, case-sensitive comparison.
      {"AMULE_STATUS|js 0", 1, "", {}},
      {"Amule_status|js 0", 1, "", {}},
      {"amule_statusx|js 0", 1, "", {}},
      {"xamule_status|js 0", 1, "", {}},
      {"amule_stat|js 0", 1, "", {}},
      {"amule_search_res|js 0", 1, "", {}},
      {"amule_status\"|js 0", 0, "status", {"amule_status"}},
      // Rejected command texts.
      {"|js 0", 2, "", {}},
      {"   |js 3", 2, "", {}},
      {"\"amule_status\"|js 0", 2, "", {}},
      {"\"amule_status\" x|js 0", 2, "", {}},
      {"\"|js 0", 2, "", {}},
  };
  for (const DispatchCase& c : cases) {
    // Cleared before each case so that a case which runs no handler shows empty results.
    g_called.clear();
    g_words.clear();
    EXPECT_EQ(dispatch_in(c.line.c_str(), kFakeTable, sizeof kFakeTable / sizeof kFakeTable[0]), c.status) << c.line;
    EXPECT_EQ(g_called, c.called) << c.line;
    EXPECT_EQ(g_words, c.words) << c.line;
    // The tokenizer must be empty after every request, rejected ones included.
    EXPECT_EQ(tokenizer_word_count(), 0) << c.line;
  }
}

TEST(DispatchTest, RejectedTextDoesNotLeakIntoTheNextRequest) {
  const std::size_t count = sizeof kFakeTable / sizeof kFakeTable[0];
  // The leading quoted word makes the tokenizer reject the text. dispatch_in clears it on that
  // path, so "amule_search" does not reach the next call.
  EXPECT_EQ(dispatch_in("\"quoted\" amule_search|js 0", kFakeTable, count), 2);
  EXPECT_EQ(dispatch_in("amule_status x|js 1", kFakeTable, count), 0);
  EXPECT_EQ(g_words, (Words{"amule_status", "x"}));
}

int g_keep_count = 0;
char** g_kept = nullptr;
// Keeps the array pointer so that a later dispatch can show the array was neither freed nor
// reused.
int keep_words(int count, char** words) {
  g_keep_count = count;
  g_kept = words;
  words[1][0] = 'X';  // handlers may change their words in place
  return 0;
}

TEST(DispatchTest, HandlerOwnsItsWordsAfterward) {
  const Command table[] = {{"keep", keep_words}};
  std::string many = "keep";
  // "keep" plus w1 to w1004 is 1005 words. The handler gets only kWordLimit of them.
  for (int i = 1; i < 1005; ++i) many += " w" + std::to_string(i);
  EXPECT_EQ(dispatch_in((many + "|js 0").c_str(), table, 1), 0);
  ASSERT_EQ(g_keep_count, kWordLimit);
  char** first = g_kept;
  // A second dispatch gets a new array, so the first keeps its words and its in-place change.
  EXPECT_EQ(dispatch_in("keep again|js 1", table, 1), 0);
  EXPECT_STREQ(first[0], "keep");
  EXPECT_STREQ(first[1], "X1");
  // Word i is "w" followed by i, so the last word kept is numbered kWordLimit - 1, and the words
  // after it are dropped.
  EXPECT_STREQ(first[kWordLimit - 1], "w999");
  EXPECT_STREQ(g_kept[1], "Xgain");
}

TEST(DispatchTest, StatusMessages) {
  EXPECT_STREQ(status_message(0), "OK");
  EXPECT_STREQ(status_message(1), "Command not found");
  EXPECT_STREQ(status_message(2), "Execute error");
  EXPECT_STREQ(status_message(3), "The setting is not correct");
}

TEST(DispatchTest, DispatchRunsTheTableHandedOver) {
  const Command other[] = {{"amule_search", handle_result}};
  struct Step {
    const Command* table;
    std::size_t count;
    const char* line;
    int status;
    std::string called;
  };
  const Step steps[] = {
      {nullptr, 5, "amule_status|js 0", kStatusNotFound, ""},  // no table yet: nothing is known
      {kFakeTable, 2, "amule_status|js 0", kStatusOk, "status"},
      {kFakeTable, 2, "amule_search_result|js 0", kStatusNotFound, ""},  // only `count` entries
      {kFakeTable, 3, "amule_search_result|js 0", 3, "result"},
      {other, 1, "amule_search|js 0", 3, "result"},  // a later table replaces the earlier
      {other, 1, "amule_status|js 0", kStatusNotFound, ""},
  };
  for (const Step& step : steps) {
    g_called.clear();
    dispatch_use(step.table, step.count);
    EXPECT_EQ(dispatch(step.line), step.status) << step.line;
    EXPECT_EQ(g_called, step.called) << step.line;
  }
  // Clears the global table so that later tests start with no command known.
  dispatch_use(nullptr, 0);
}

}  // namespace

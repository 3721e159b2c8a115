// The command table: the commands taskrun accepts, each a single plain word with a handler.
#include "handlers/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "executor/tokenizer.h"

namespace {

TEST(CommandTableTest, NamesAreUniqueSinglePlainWords) {
  ASSERT_GT(kCommandCount, 0u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const std::string name = kCommandTable[i].name;
    tokenizer_clear();
    EXPECT_EQ(tokenize(name.c_str()), 0) << name;
    EXPECT_EQ(tokenizer_word_count(), 1) << name;
    EXPECT_EQ(tokenizer_word(0), name);
    tokenizer_clear();
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.rfind("amule_", 0), 0u) << name;
    EXPECT_NE(kCommandTable[i].handler, nullptr) << name;
  }
  EXPECT_EQ(dispatch_in("amule_bogus|js 0", kCommandTable, kCommandCount), kStatusNotFound);
}

// What pages and scripts send: a command dropped or renamed here breaks them.
TEST(CommandTableTest, AcceptsExactlyThePublishedCommands) {
  const std::set<std::string> published = {
      "amule_connect", "amule_disconnect", "amule_status", "amule_statistics",
      "amule_show_server", "amule_show_dl", "amule_show_dl_incomplete", "amule_show_dl_complete",
      "amule_show_ul", "amule_show_shared", "amule_clear_completed", "amule_get",
      "amule_set_bwlimits", "amule_set_maxconn", "amule_set_port", "amule_set_dir",
      "amule_set_nickname", "amule_search_reset", "amule_search_avail", "amule_search_maxsize",
      "amule_search_minsize", "amule_search_ext", "amule_search_filetype", "amule_search",
      "amule_search_result", "amule_download", "amule_download_cancel", "amule_download_pause",
      "amule_download_resume", "amule_dl_priority", "amule_shared_priority", "amule_add_ed2k",
      "amule_server_add", "amule_server_remove", "amule_server_modify", "amule_server_urladd",
      "amule_startup", "amule_shutdown", "amule_shared_delete", "amule_info_ul",
      "amule_info_dl", "amule_info_shared", "amule_filename_get", "amule_filename_set",
  };
  std::set<std::string> names;
  for (std::size_t i = 0; i < kCommandCount; ++i) names.insert(kCommandTable[i].name);
  EXPECT_EQ(names, published);
  EXPECT_EQ(kCommandCount, published.size()) << "a name listed twice";
}

}  // namespace

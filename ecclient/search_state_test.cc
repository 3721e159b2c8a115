// Search filters as read from the state files, the state files themselves, and the
// numbering that keeps a result's number across runs.
#include "ecclient/search_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ec {
namespace {

// Each case runs through check_filter by itself. A refused value must produce an error that
// contains the filter's name.
TEST(Filters, EachValueIsCheckedByItsFilter) {
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  } cases[] = {
      {"avail", "3", true},       {"avail", "", true},         {"avail", "x", false},
      {"avail", "-1", false},     {"maxsize", "700MB", true},  {"maxsize", "1g", true},
      {"maxsize", "10x", false},  {"minsize", "12 ", true},    {"ext", ".mp3", true},
      {"ext", "mp3 ogg", false},  {"ext", "../x", false},      {"filetype", "Video", true},
      {"filetype", "audio", true}, {"filetype", "Any", true},  {"filetype", "Movies", false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(check_filter(c.name, c.value, &error) == 0, c.ok) << c.name << " " << c.value;
    if (!c.ok) {
      EXPECT_NE(error.find(c.name), std::string::npos);
    }
  }
}

// Covers unit letters in either case, a bare unit without digits, and both overflow limits.
TEST(Filters, SizesInBinaryUnitsWithoutOverflow) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t want;
  } cases[] = {
      {"0", true, 0},          {"700", true, 700},         {"700k", true, 700ull << 10},
      {"700MB", true, 700ull << 20}, {"2G", true, 2ull << 30}, {"M", false, 0},
      {"1125899906842624", true, 1ull << 50},              {"1125899906842625", false, 0},
      {"1048577G", false, 0},  {"5 MB", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t bytes = 0;
    EXPECT_EQ(parse_size(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.want) << c.text;
    }
  }
}

TEST(Filters, CombinedFromTheFiveFiles) {
  SearchFilters f;
  std::string error;
  // Each value is given as it would be read from its own filter file.
  ASSERT_EQ(parse_filters("2", "1M", "10k", "avi", "video", &f, &error), 0) << error;
  EXPECT_TRUE(f.has_avail && f.has_max && f.has_min);
  EXPECT_EQ(f.avail, 2u);
  EXPECT_EQ(f.max_size, 1u << 20);
  EXPECT_EQ(f.min_size, 10u << 10);
  EXPECT_EQ(f.ext, "avi");
  EXPECT_EQ(f.file_type, "Video");
  SearchFilters none;
  // Empty files mean no filter at all, so none of the flags is set and no type is chosen.
  ASSERT_EQ(parse_filters("", "", "", "", "", &none, &error), 0);
  EXPECT_FALSE(none.has_avail || none.has_max || none.has_min);
  EXPECT_EQ(none.file_type, "");
  // 2k as the smallest size is above 1k as the largest, which is refused after both pass their own
  // checks.
  EXPECT_EQ(parse_filters("", "1k", "2k", "", "", &none, &error), -1);
}

TEST(Numbering, NumbersStayWhenResultsArriveInAnotherOrder) {
  std::vector<std::string> index;
  number_results(&index, {"b", "a"});
  // a and b keep the numbers 2 and 1 from the first run, and c gets the next number, 3.
  number_results(&index, {"c", "a", "b"});  // a later run sees a new result first
  EXPECT_EQ(index, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(parse_index(format_index(index)), index);
  EXPECT_TRUE(parse_index("").empty());
}

class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so pattern then holds the directory's name.
    char pattern[] = "/tmp/ec-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(StateFiles, MissingReadsEmptyAndWritesReplaceTheContent) {
  // Starts as "x" to show that reading a missing file clears the output.
  std::string content = "x";
  std::string path = dir_ + "/f";
  EXPECT_EQ(read_state_file(path.c_str(), &content), 0);
  EXPECT_EQ(content, "");
  ASSERT_EQ(write_state_file(path.c_str(), "long content\n"), 0);
  // The shorter second write must leave none of the longer first content behind.
  ASSERT_EQ(write_state_file(path.c_str(), "short"), 0);
  EXPECT_EQ(read_state_file(path.c_str(), &content), 0);
  EXPECT_EQ(content, "short");
}

TEST_F(StateFiles, SymbolicLinksAreNotFollowed) {
  std::string target = dir_ + "/target";
  std::string link = dir_ + "/link";
  ASSERT_EQ(write_state_file(target.c_str(), "secret"), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string content;
  // Both reading and writing through the link fail, and the target keeps its content.
  EXPECT_EQ(read_state_file(link.c_str(), &content), -1);
  EXPECT_EQ(write_state_file(link.c_str(), "x"), -1);
  EXPECT_EQ(read_state_file(target.c_str(), &content), 0);
  EXPECT_EQ(content, "secret");
}

TEST_F(StateFiles, AFifoAtThePathIsRefusedAtOnce) {
  std::string fifo = dir_ + "/fifo";
  // Nothing ever opens the FIFO for writing, so the test would hang if reading waited for a
  // writer.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string content;
  EXPECT_EQ(read_state_file(fifo.c_str(), &content), -1);
  EXPECT_EQ(write_state_file(fifo.c_str(), "x"), -1);
}

}  // namespace
}  // namespace ec

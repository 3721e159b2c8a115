// Where a folder really leads, against a fixture of links and ".." escapes.
#include "handlers/download_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "tests/support/process.h"

namespace {

using testing_support::make_temp_dir;
using testing_support::remove_tree;
using testing_support::write_file;

// top/area/{sub/, file, in -> top/area/sub, out -> top/outside, dangling -> top/outside/gone}
// top/outside/, top/area2/ (a name that starts like the area), top/to-area -> top/area
class DownloadArea : public ::testing::Test {
 protected:
  void SetUp() override {
    char real[PATH_MAX];
    temp_ = make_temp_dir();
    ASSERT_NE(realpath(temp_.c_str(), real), nullptr);
    top_ = real;
    for (const char* dir : {"/area", "/area/sub", "/outside", "/area2"}) {
      ASSERT_EQ(mkdir((top_ + dir).c_str(), 0755), 0);
    }
    write_file(top_ + "/area/file", "x");
    link(top_ + "/area/sub", "/area/in");
    link(top_ + "/outside", "/area/out");
    link(top_ + "/outside/gone", "/area/dangling");
    link(top_ + "/area", "/to-area");
  }
  void TearDown() override { remove_tree(temp_); }

  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (top_ + name).c_str()), 0) << name;
  }

  std::string temp_, top_;
};

TEST_F(DownloadArea, FoldersAreJudgedWhereTheyLead) {
  struct Case {
    std::string input;   // below the fixture's top folder
    std::string want;    // resolved, below the top folder; "-": cannot be resolved
    bool inside;
  } cases[] = {
      {"/area", "/area", true},
      {"/area/", "/area", true},
      {"/area/sub", "/area/sub", true},
      {"/area/./sub//", "/area/sub", true},
      {"/area/new", "/area/new", true},
      {"/area/new/deeper", "/area/new/deeper", true},
      {"/area/sub/../new", "/area/new", true},
      {"/area/new/../sub", "/area/sub", true},
      {"/to-area/sub", "/area/sub", true},
      {"/area/in", "/area/sub", true},
      {"/area/in/new", "/area/sub/new", true},
      {"/area/file/..", "/area", true},
      // ".." escapes, through folders that exist and through ones that do not
      {"/area/..", "", false},
      {"/area/../outside", "/outside", false},
      {"/area/sub/../../outside", "/outside", false},
      {"/area/new/../../outside", "/outside", false},
      {"/area/new/../../area2", "/area2", false},
      // links that lead out, also with a name below them that does not exist yet
      {"/area/out", "/outside", false},
      {"/area/out/new", "/outside/new", false},
      {"/area/in/../../outside", "/outside", false},
      {"/area/out/../area/sub", "/area/sub", true},
      // a dangling link could be made to lead anywhere later
      {"/area/dangling", "-", false},
      {"/area/dangling/new", "-", false},
      // a sibling whose name starts with the area's
      {"/area2", "/area2", false},
      {"/area2/sub", "/area2/sub", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string resolved = resolve_folder(top_ + c.input);
    EXPECT_EQ(resolved, c.want == "-" ? "" : top_ + c.want);
    EXPECT_EQ(folder_in_area(top_ + c.input, top_ + "/area"), c.inside);
  }
}

TEST_F(DownloadArea, RelativeAndEmptyFoldersAreRefused) {
  ASSERT_EQ(chdir(top_.c_str()), 0);
  for (const char* folder : {"", "area", "area/sub", "./area", " /area"}) {
    EXPECT_EQ(resolve_folder(folder), "") << folder;
    EXPECT_FALSE(folder_in_area(folder, top_ + "/area")) << folder;
  }
  EXPECT_EQ(resolve_folder("/.."), "/");
  EXPECT_TRUE(folder_in_area(top_ + "/outside", "/"));
}

TEST_F(DownloadArea, AnAreaReachedThroughALinkIsItsTarget) {
  EXPECT_TRUE(folder_in_area(top_ + "/area/sub", top_ + "/to-area"));
  EXPECT_FALSE(folder_in_area(top_ + "/outside", top_ + "/to-area"));
}

}  // namespace

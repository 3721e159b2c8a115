// Deleting and renaming stay inside the download area: links, "..", second names and a
// folder swapped for a link after the check, against a small fixture.
#include "ecclient/area_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "tests/support/process.h"

namespace ec {
namespace {

using testing_support::file_exists;
using testing_support::make_dirs;
using testing_support::make_temp_dir;
using testing_support::remove_tree;
using testing_support::write_file;

// top/area/Incoming/{a.txt, hard.txt (second name: top/outside/hard), link.txt -> secret}
// top/area/sub/b.txt, top/area/to-out -> top/outside, top/outside/secret.txt,
// top/area2/x.txt, top/to-area -> top/area
class AreaFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char real[PATH_MAX];
    temp_ = make_temp_dir();
    ASSERT_NE(realpath(temp_.c_str(), real), nullptr);
    top_ = real;
    make_dirs(top_ + "/area/Incoming");
    make_dirs(top_ + "/area/sub");
    make_dirs(top_ + "/outside");
    make_dirs(top_ + "/area2");
    for (const char* file : {"/area/Incoming/a.txt", "/area/sub/b.txt", "/outside/secret.txt",
                             "/area2/x.txt", "/outside/hard"}) {
      write_file(top_ + file, "content");
    }
    ASSERT_EQ(link((top_ + "/outside/hard").c_str(), (top_ + "/area/Incoming/hard.txt").c_str()), 0);
    symlink_at(top_ + "/outside/secret.txt", "/area/Incoming/link.txt");
    symlink_at(top_ + "/outside", "/area/to-out");
    symlink_at(top_ + "/area", "/to-area");
  }
  void TearDown() override { remove_tree(temp_); }

  void symlink_at(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (top_ + name).c_str()), 0) << name;
  }

  std::string temp_, top_;
};

TEST_F(AreaFiles, OnlyPlainFilesBelowTheAreaAreReached) {
  const std::string outside = "the file does not lie inside the download area";
  const std::string link = "the file's path inside the download area holds a link, . or ..";
  const std::string single = "the file is not a regular file with a single name";
  const std::string missing = "the file is not in its folder";
  struct Case {
    std::string area, path;  // below the fixture's top folder
    std::string want;        // "" : reached
  } cases[] = {
      {"/area", "/area/Incoming/a.txt", ""},
      {"/area", "/area//sub/b.txt", ""},
      {"/area/", "/area/sub/b.txt", ""},
      // an area reached through a link: paths as written and as resolved
      {"/to-area", "/to-area/Incoming/a.txt", ""},
      {"/to-area", "/area/Incoming/a.txt", ""},
      {"/area", "/outside/secret.txt", outside},
      {"/area", "/area2/x.txt", outside},
      {"/area", "/area", outside},
      {"/area", "/area/../outside/secret.txt", link},
      {"/area", "/area/Incoming/../../outside/secret.txt", link},
      {"/area", "/area/./Incoming/a.txt", link},
      {"/area", "/area/to-out/secret.txt", link},
      {"/area", "/area/Incoming/link.txt", link},
      {"/area", "/area/Incoming/hard.txt", single},
      {"/area", "/area/Incoming", single},
      {"/area", "/area/Incoming/gone.txt", missing},
      {"/area", "/area/gone/a.txt", missing},
      {"/area/gone", "/area/gone/a.txt", outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.area);
    AreaFile file;
    const char* problem = open_area_file(top_ + c.area, top_ + c.path, &file);
    EXPECT_EQ(problem == nullptr ? "" : problem, c.want);
    EXPECT_EQ(file.folder >= 0, c.want.empty());
  }
}

TEST_F(AreaFiles, RemovalActsInTheFolderThatWasChecked) {
  AreaFile file;
  ASSERT_EQ(open_area_file(top_ + "/area", top_ + "/area/sub/b.txt", &file), nullptr);
  // The folder is swapped for a link to a folder outside between the check and the removal.
  write_file(top_ + "/outside/b.txt", "not ours");
  ASSERT_EQ(rename((top_ + "/area/sub").c_str(), (top_ + "/area/old").c_str()), 0);
  symlink_at(top_ + "/outside", "/area/sub");
  ASSERT_EQ(remove_area_file(file), 0);
  EXPECT_TRUE(file_exists(top_ + "/outside/b.txt"));
  EXPECT_FALSE(file_exists(top_ + "/area/old/b.txt"));
}

}  // namespace
}  // namespace ec

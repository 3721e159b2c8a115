// Search: filters and keywords in their state files (exact bytes, written before the client
// starts, never through a link or into a file planted by another user, a held lock waited
// for a bounded time, one whole writer's content under concurrent writers), the search's
// client command and the result rows.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "appliance_paths.h"
#include "tests/handlers/e2e_support.h"
#include "tests/support/process.h"

extern char** environ;

namespace handlers_e2e {
namespace {

using testing_support::read_file;
using testing_support::write_file;

const char* const kStateFiles[] = {paths::kSearchKeywords, paths::kSearchAvail,
                                   paths::kSearchMaxsize,  paths::kSearchMinsize,
                                   paths::kSearchExt,      paths::kSearchFiletype};

struct SearchCase {
  Case c;
  const char* file;     // the state file the request concerns
  std::string content;  // its content afterwards; every file holds "old" before
};

class Search : public HandlerRun {
 protected:
  void SetUp() override {
    HandlerRun::SetUp();
    testing_support::make_dirs(APPLIANCE_ROOT "/tmp");
  }
  void TearDown() override {
    for (const char* file : kStateFiles) unlink(file);
  }
};

TEST_F(Search, FiltersSearchAndResults) {
  const std::string kOk = R"({ "_status": "OK" })";
  const std::string result_row =
      R"({ "_serialNo": "7", "_filename": "x.avi", "_hash": "hh", "_filesize": "10", )"
      R"("_source": "3", "_color": "zz" })";
  const SearchCase cases[] = {
      {{"amule_search_minsize 100 200", "x\n", "search minsize 100", kOk, 0},
       paths::kSearchMinsize, "100 200"},
      {{"amule_search_maxsize 5", "", "search maxsize 5", kOk, 0}, paths::kSearchMaxsize, "5"},
      {{"amule_search_avail 3 \"a  b\" \"\"", "", "search avail 3", kOk, 0}, paths::kSearchAvail,
       "3 a  b "},
      // A value filter without a value is refused, its old value gone.
      {{"amule_search_avail", "", "", "", 2}, paths::kSearchAvail, ""},
      {{"amule_search_maxsize", "", "", "", 2}, paths::kSearchMaxsize, ""},
      {{"amule_search_minsize", "", "", "", 2}, paths::kSearchMinsize, ""},
      {{"amule_search_minsize " + std::string(420, 'm'), "", "", "", 2}, paths::kSearchMinsize,
       "old"},
      {{"amule_search_ext", "", "search ext", kOk, 0}, paths::kSearchExt, ""},
      {{"amule_search_ext avi mkv", "", "search ext avi", kOk, 0}, paths::kSearchExt, "avi mkv"},
      {{"amule_search_filetype", "", "search filetype", kOk, 0}, paths::kSearchFiletype, ""},
      {{"amule_search_filetype Video", "", "search filetype Video", kOk, 0},
       paths::kSearchFiletype, "Video"},
      {{"amule_search global foo bar", "Search: started\nnone\n",
        "search global \"fake_string\" ", R"({ "_Search": " started\n" })", 0},
       paths::kSearchKeywords, "foo bar"},
      {{"amule_search kad \"a b\" c", "", "search kad \"fake_string\" ", "{ }", 0},
       paths::kSearchKeywords, "a b c"},
      {{"amule_search local x", "", "search local \"fake_string\" ", "{ }", 0},
       paths::kSearchKeywords, "x"},
      {{"amule_search global", "", "", "", 2}, paths::kSearchKeywords, "old"},
      {{"amule_search Global foo", "", "", "", 2}, paths::kSearchKeywords, "old"},
      {{"amule_search_reset x", "", "search reset", kOk, 0}, paths::kSearchKeywords, "old"},
      {{"amule_search_result", "7\tx.avi\thh\t10\t3\tzz\tmore\n\n", "results", result_row, 0},
       paths::kSearchKeywords, "old"},
      {{"amule_search_result 1 2", "", "results 1 2", "", 0}, paths::kSearchKeywords, "old"},
      {{"amule_search_result 1", "", "", "", 2}, paths::kSearchKeywords, "old"},
      {{"amule_search_result 1 2 3", "", "", "", 2}, paths::kSearchKeywords, "old"},
  };
  for (const SearchCase& s : cases) {
    for (const char* file : kStateFiles) write_file(file, "old");
    check(s.c);
    EXPECT_EQ(read_file(s.file), s.content) << s.c.request;
  }
}

// The client starts only once the keywords are in their file.
TEST_F(Search, StateFileIsCompleteWhenTheClientStarts) {
  stub_client::set_output_from(paths::kSearchKeywords);
  EXPECT_EQ(run_taskrun({"amule_search global Label: the words"}),
            document(R"({ "_Label": " the words" })", 0));
}

TEST_F(Search, StateFileNeverFollowsALink) {
  const std::string target = APPLIANCE_ROOT "/precious";
  const char* const requests[] = {"amule_search_minsize 5", "amule_search global foo"};
  const char* const files[] = {paths::kSearchMinsize, paths::kSearchKeywords};
  for (int i = 0; i < 2; ++i) {
    write_file(target, "precious");
    unlink(files[i]);
    ASSERT_EQ(symlink(target.c_str(), files[i]), 0);
    EXPECT_EQ(run_taskrun({requests[i]}), document("{ }", 2)) << requests[i];
    EXPECT_EQ(read_file(target), "precious");
  }
  EXPECT_TRUE(client_commands().empty());
  unlink(target.c_str());
}

// What another local user can plant at a state file in /tmp: the request fails as one whose
// file cannot be opened (one empty record, status 2, client not run) and nothing is
// written through the planted file.
TEST_F(Search, PlantedStateFilesAreNotWritten) {
  const std::string target = APPLIANCE_ROOT "/precious";
  struct Case {
    const char* what;
    int (*plant)(const char* file, const std::string& target);
  };
  const Case cases[] = {
      {"hard link", [](const char* f, const std::string& t) { return link(t.c_str(), f); }},
      {"another user's file",
       [](const char* f, const std::string&) {
         write_file(f, "precious");
         return chown(f, 65534, 65534);
       }},
      {"FIFO", [](const char* f, const std::string&) { return mkfifo(f, 0666); }},
  };
  const char* const requests[] = {"amule_search_minsize 5", "amule_search global foo"};
  const char* const files[] = {paths::kSearchMinsize, paths::kSearchKeywords};
  for (const Case& c : cases) {
    if (geteuid() != 0 && std::string(c.what) == "another user's file") continue;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(std::string(c.what) + ": " + requests[i]);
      write_file(target, "precious");
      unlink(files[i]);
      ASSERT_EQ(c.plant(files[i], target), 0);
      EXPECT_EQ(run_taskrun({requests[i]}), document("{ }", 2));
      EXPECT_EQ(read_file(target), "precious");
      struct stat info;
      if (lstat(files[i], &info) == 0 && S_ISREG(info.st_mode)) {
        EXPECT_EQ(read_file(files[i]), "precious");
      }
      unlink(files[i]);
    }
  }
  EXPECT_TRUE(client_commands().empty());
  unlink(target.c_str());
}

// A lock held by someone else on a state file is waited for a few seconds, not for ever;
// then the request fails as one whose file cannot be opened, and the file is not touched.
TEST_F(Search, HeldLockEndsTheRequestInSeconds) {
  write_file(paths::kSearchKeywords, "old");
  int holder = open(paths::kSearchKeywords, O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock region = {};
  region.l_type = F_RDLCK;  // even a reader's lock keeps the writer out
  region.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_SETLK, &region), 0);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(run_taskrun({"amule_search global foo"}), document("{ }", 2));
  clock_gettime(CLOCK_MONOTONIC, &end);
  double waited = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_GE(waited, limits::kLockWaitSeconds - 0.5);
  EXPECT_LT(waited, limits::kLockWaitSeconds + 10.0);
  close(holder);
  EXPECT_EQ(read_file(paths::kSearchKeywords), "old");
  EXPECT_TRUE(client_commands().empty());
}

pid_t start_writer(const std::string& input) {
  std::string dir = testing_support::make_temp_dir();
  std::string path = dir + "/input";
  write_file(path, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(TASKRUN_BINARY), nullptr};
  char service[] = "SERVICE=Web";
  char* envp[] = {service, nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  unlink(path.c_str());  // the writer keeps it open
  rmdir(dir.c_str());
  return pid;
}

// Writers of different lengths replace the same file at once; the file always ends up
// holding exactly one writer's whole content.
TEST_F(Search, ConcurrentWritersLeaveOneWholeContent) {
  const int kWriters = 8, kRounds = 25;
  std::vector<std::string> contents;
  for (int w = 0; w < kWriters; ++w) {
    std::string content;
    for (int i = 0; i < 100 + 80 * w; ++i) content += (i ? " " : "") + std::string(9, 'a' + w);
    contents.push_back(content);
  }
  const std::set<std::string> allowed(contents.begin(), contents.end());
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> pids;
    for (const std::string& content : contents) {
      pids.push_back(start_writer("amule_search_minsize " + content + "|js 0\n"));
    }
    for (pid_t pid : pids) {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    std::string got = read_file(paths::kSearchMinsize);
    EXPECT_EQ(allowed.count(got), 1u) << "round " << round << ": " << got.size() << " bytes";
  }
}

}  // namespace
}  // namespace handlers_e2e

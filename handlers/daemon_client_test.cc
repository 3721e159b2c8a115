// The shared pieces of the handlers: piece reading, the output shapes, word joining, the
// command length limit and the locked state-file write.
#include "handlers/daemon_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "executor/result_document.h"
#include "tests/support/process.h"

namespace {

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::remove_tree;
using testing_support::write_file;

class SharedPieces : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory for output and state files, and it is removed
  // afterwards.
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { remove_tree(dir_); }

  // Feeds output to a reader over a file and returns the document the shape made.
  std::string shape_document(const std::string& output,
                             const std::function<void(OutputReader*)>& shape) {
    // The output goes through a real file, so the reader sees an end of output after the last
    // byte. It has no deadline and the records are reset before the shape runs, so the document
    // holds only what this shape added.
    std::string path = dir_ + "/output";
    write_file(path, output);
    int fd = open(path.c_str(), O_RDONLY);
    OutputReader reader;
    reader_init(&reader, fd);
    result_reset();
    shape(&reader);
    close(fd);
    return result_serialize();
  }

  std::string dir_;
};

// The document holding records (their text, as serialized) for index 0.
std::string records(const std::string& inner) {
  // An empty inner text stands for no record at all, which serializes as "{ }".
  return inner.empty() ? "{ }" : "{ \"qvshdata0\": [ " + inner + " ] }";
}

TEST_F(SharedPieces, PiecesAreLinesOrFullBuffers) {
  const std::string long_line(kPieceBuffer + 5, 'x');
  const std::string cut(kPieceBuffer - 1, 'x');
  // Lines and cut pieces that run across the reader's buffer refills.
  const std::size_t refill = sizeof(OutputReader::buffer);
  std::string lines;
  std::vector<std::string> line_pieces;
  // Lines of 2560, 5120 and 7680 bytes plus a newline are each shorter than kPieceBuffer - 1, so
  // each is one piece. The loop stops once the text spans at least two refills.
  for (std::size_t i = 0; lines.size() < 2 * refill; ++i) {
    line_pieces.push_back(std::string((i % 3 + 1) * kPieceBuffer / 4, static_cast<char>('a' + i % 26)) + "\n");
    lines += line_pieces.back();
  }
  line_pieces.push_back("end");
  const std::string y_run(2 * refill + 7, 'y');
  std::vector<std::string> y_pieces;
  // A run of 32775 bytes with no newline gives three full pieces of 10239 bytes and a last piece
  // of 2058.
  for (std::size_t at = 0; at < y_run.size(); at += kPieceBuffer - 1) y_pieces.push_back(y_run.substr(at, kPieceBuffer - 1));
  struct Case {
    std::string output;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"a\n\nb", {"a\n", "\n", "b"}},
      {long_line + "\nz\n", {cut, "xxxxxx\n", "z\n"}},
      {cut, {cut}},
      {lines + "end", line_pieces},
      {y_run, y_pieces},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    shape_document(c.output, [&](OutputReader* reader) {
      static char piece[kPieceBuffer];
      while (reader_next(reader, piece)) got.push_back(piece);
    });
    EXPECT_EQ(got, c.pieces) << c.output.substr(0, 20);
  }
}

TEST_F(SharedPieces, TabRows) {
  const char* const names[] = {"a", "b", "c"};
  const TabRowShape shape = {names, 3, nullptr, nullptr};
  struct Case {
    std::string output, want;
  } cases[] = {
      {"1\t2\t3\n", R"({ "_a": "1", "_b": "2", "_c": "3" })"},
      {"\t\t1\t\t2\t3\t4\textra\n", R"({ "_a": "1", "_b": "2", "_c": "3" })"},
      {"1\t2\n", R"({ "_a": "1", "_b": "2", "_c": "" })"},
      {"\n\t\t\n", ""},
      {"1\t2\t3", R"({ "_a": "1", "_b": "2", "_c": "3" })"},
      {"x y\t\"q\"\t/\r\n", R"({ "_a": "x y", "_b": "\"q\"", "_c": "\/\r" })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_document(c.output, [&](OutputReader* r) { read_tab_rows(r, shape); }),
              records(c.want))
        << c.output;
  }
}

// Puts the context text in place of field 0 and keeps only rows whose field 1 is "yes", so "1\tno"
// is skipped and "2\tyes" becomes "edited", "yes".
bool keep_if_b_is_yes(const char** fields, const void* context) {
  fields[0] = static_cast<const char*>(context);
  return std::string(fields[1]) == "yes";
}

TEST_F(SharedPieces, RowHookEditsAndSkips) {
  const char* const names[] = {"a", "b"};
  const TabRowShape shape = {names, 2, keep_if_b_is_yes, "edited"};
  std::string doc = shape_document(
      "1\tno\n2\tyes\n", [&](OutputReader* r) { read_tab_rows(r, shape); });
  EXPECT_EQ(doc, records(R"({ "_a": "edited", "_b": "yes" })"));
}

TEST_F(SharedPieces, LabelledLines) {
  struct Case {
    std::string output;
    bool cut;
    std::string want;
  } cases[] = {
      {"", false, "{ }"},
      {"no colon\nA b: 1:2\n:x\n", false, R"({ "_A_b": " 1:2\n", "_": "x\n" })"},
      {"A b: 1:2\n:x\n", true, R"({ "_A_b": " 1:2", "_": "x" })"},
      {"k: 1\nk:2", false, R"({ "_k": "2" })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_document(c.output, [&](OutputReader* r) { read_labelled(r, c.cut); }),
              records(c.want))
        << c.output;
  }
}

TEST_F(SharedPieces, ConfirmationReadsOnlyTheFirstPiece) {
  struct Case {
    std::string output;
    const char* failure;
    bool cut;
    std::string want;
  } cases[] = {
      {"", "Bad.", false, "{ }"},
      {"unsuccessful try\n", "Bad.", false, R"({ "_status": "OK" })"},
      {"refused\nsuccessful\n", "Bad.", false, R"({ "_status": "Bad." })"},
      {"refused\nsuccessful\n", nullptr, false, R"({ "_status": "refused\n" })"},
      {"refused\nsuccessful\n", nullptr, true, R"({ "_status": "refused" })"},
      // The marker past the first piece of a long line is not seen.
      {std::string(kPieceBuffer, 'x') + "successful\n", "Bad.", false,
       R"({ "_status": "Bad." })"},
  };
  for (const Case& c : cases) {
    std::string doc = shape_document(
        c.output, [&](OutputReader* r) { read_confirmation(r, c.failure, c.cut); });
    EXPECT_EQ(doc, records(c.want)) << c.output.substr(0, 30);
  }
}

TEST_F(SharedPieces, DownloadVerdictIsTheLastPiece) {
  const std::string ok = R"({ "_status": "OK" })";
  const std::string failed =
      R"({ "_status": "Failed to download specified file, please search file again." })";
  struct Case {
    std::string output, want;
  } cases[] = {
      {"", failed},
      {"x Download File: a\n", ok},
      {"Download File: a\nlater\n", failed},
      {"later\nDownload File: a", ok},
      {"download file: a\n", failed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_document(c.output, read_download_verdict), records(c.want)) << c.output;
  }
}

TEST(Words, JoiningAndLimit) {
  std::string a = "a", empty, b = "b c";
  // words[0] stands for the command name and is skipped with first = 1. The empty word still adds
  // its blank, which gives the double blank below.
  char* words[] = {&a[0], &a[0], &empty[0], &b[0]};
  EXPECT_EQ(join_words("head", 1, words, 1), "head");
  EXPECT_EQ(join_words("head", 4, words, 1), "head a  b c");
  EXPECT_EQ(join_words("head", 2, words, 1), "head a");
  // The limit is inclusive: exactly kClientCommandMax characters fits.
  EXPECT_TRUE(client_command_fits(std::string(kClientCommandMax, 'x')));
  EXPECT_FALSE(client_command_fits(std::string(kClientCommandMax + 1, 'x')));
  const char* const list[] = {"up", "down", nullptr};
  EXPECT_TRUE(word_in("up", list));
  EXPECT_FALSE(word_in("Up", list));
  EXPECT_FALSE(word_in("", list));
}

TEST_F(SharedPieces, StateFileIsReplacedWhole) {
  std::string path = dir_ + "/state";
  // The earlier content is longer than the new one, so a write that does not truncate the file
  // would leave a tail behind.
  write_file(path, "a much longer earlier content");
  std::string w0 = "cmd", w1 = "100", w2 = "", w3 = "two words";
  char* words[] = {&w0[0], &w1[0], &w2[0], &w3[0]};
  ASSERT_EQ(write_state_file(path.c_str(), 4, words, 1), 0);
  EXPECT_EQ(read_file(path), "100  two words");
  // With no words after first, the file is emptied, not left as it was.
  ASSERT_EQ(write_state_file(path.c_str(), 1, words, 1), 0);
  EXPECT_EQ(read_file(path), "");
}

TEST_F(SharedPieces, StateFileModeFollowsTheMask) {
  std::string path = dir_ + "/fresh";
  mode_t old = umask(027);
  std::string w0 = "cmd";
  char* words[] = {&w0[0]};
  EXPECT_EQ(write_state_file(path.c_str(), 1, words, 1), 0);
  // The mask is restored right after the write, before any ASSERT can leave the test with it still
  // set; 0777 under 027 gives 0750.
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(SharedPieces, StateFileIsOnlyEverARegularFile) {
  std::string target = dir_ + "/target", link = dir_ + "/link", fifo = dir_ + "/fifo";
  write_file(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string w0 = "cmd", w1 = "x";
  char* words[] = {&w0[0], &w1[0]};
  // A symlink is refused, and the file it points to keeps its content.
  EXPECT_EQ(write_state_file(link.c_str(), 2, words, 1), -1);
  EXPECT_EQ(read_file(target), "precious");
  // A planted FIFO without a reader is refused at once instead of holding the run forever.
  EXPECT_EQ(write_state_file(fifo.c_str(), 2, words, 1), -1);
  EXPECT_EQ(write_state_file(dir_.c_str(), 2, words, 1), -1);  // a directory
}

}  // namespace

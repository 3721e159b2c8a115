/*
 * Drives the result document through its public calls and compares result_serialize with the exact
 * expected text, which pins down spacing, escapes, number formats and member order. The document
 * lives in file-level state, so the fixture resets it around each test, and loops over several
 * inputs reset it again for each case. Tests play a request the way run_request does: set the
 * index, clear the record count, add records, then set the status.
 */
#include "executor/result_document.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

class ResultDocumentTest : public ::testing::Test {
 protected:
  // Resetting in TearDown as well frees the json-c tree the test built, so nothing carries past
  // the last test.
  void SetUp() override { result_reset(); }
  void TearDown() override { result_reset(); }

  // One request that made no record: its empty array, then its status.
  static void request(int index, int code, const char* message) {
    result_set_index(index);
    result_clear_record_count();
    // run_request makes the array the same way when a request began no record, so the document
    // shows "qvshdata"N: [ ].
    result_ensure_array();
    result_set_status(code, message);
  }
};

// An object with no members is written as "{" followed by " }", so even the empty document has the
// blank.
TEST_F(ResultDocumentTest, EmptyDocumentIsBraceBlankBrace) { EXPECT_EQ(result_serialize(), "{ }"); }

TEST_F(ResultDocumentTest, RecordThenUnknownCommand) {
  result_set_index(0);
  result_clear_record_count();
  EXPECT_EQ(result_begin_record(), 1);
  EXPECT_EQ(result_add_string("file name", "a/b"), 1);
  EXPECT_EQ(result_end_record(), 1);
  EXPECT_EQ(result_record_count(), 1);
  EXPECT_EQ(result_set_status(0, "OK"), 1);
  result_set_index(1);
  result_clear_record_count();
  EXPECT_EQ(result_ensure_array(), 1);
  result_set_status(1, "Command not found");
  // The slash in "a/b" is written as \/, and the blank in "file name" becomes "_" behind the "_"
  // prefix; index 1 made no record, so its array is written as "[ ]".
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata0\": [ { \"_file_name\": \"a\\/b\" } ], \"errno0\": 0, \"errmsg0\": \"OK\", "
            "\"qvshdata1\": [ ], \"errno1\": 1, \"errmsg1\": \"Command not found\" }");
}

struct EscapeCase {
  std::string value;
  std::string want;  // the serialized string, quotes included
};

TEST_F(ResultDocumentTest, StringEscapes) {
  const EscapeCase cases[] = {
      {"plain text", "\"plain text\""},
      {"", "\"\""},
      {"\b\t\n\r", "\"\\b\\t\\n\\r\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a/b", "\"a\\/b\""},
      {"c:\\dir", "\"c:\\\\dir\""},
      {"\f", "\"\\u000c\""},
      {"\x01\x02\x0b\x0e\x1a\x1f", "\"\\u0001\\u0002\\u000b\\u000e\\u001a\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"\x80\xfe\xff", "\"\x80\xfe\xff\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {" \x1f ", "\" \\u001f \""},
  };
  for (const EscapeCase& c : cases) {
    // Each case starts over, so the document holds only this record under index 0, its key "v"
    // written as "_v".
    result_reset();
    result_begin_record();
    result_add_string("v", c.value.c_str());
    EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"_v\": " + c.want + " } ] }") << c.want;
  }
}

TEST_F(ResultDocumentTest, KeysUseTheSameEscapes) {
  result_begin_record();
  result_add_string("a\fb\tc/d\"e\\f\x01\x7f", "x");
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata0\": [ { \"_a\\u000cb\\tc\\/d\\\"e\\\\f\\u0001\x7f\": \"x\" } ] }");
}

TEST_F(ResultDocumentTest, FieldNameBlanksBecomeUnderscores) {
  result_begin_record();
  result_add_string("Download speed", "1");
  result_add_string(" two  blanks ", "2");
  // An empty name still gets the "_" prefix, so its key is "_" alone.
  result_add_string("", "3");
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata0\": [ { \"_Download_speed\": \"1\", \"__two__blanks_\": \"2\", \"_\": \"3\" } ] }");
}

TEST_F(ResultDocumentTest, KeyIsCutAt1023Characters) {
  result_begin_record();
  std::string name(2000, 'x');
  result_add_string(name.c_str(), "v");
  // The key buffer holds 1024 bytes and keeps its last one unused, so the key stops at 1023 bytes:
  // the "_" prefix plus 1022 of the 2000 characters.
  std::string key = "_" + std::string(1022, 'x');
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"" + key + "\": \"v\" } ] }");
}

TEST_F(ResultDocumentTest, RepeatedFieldMovesToEndOfRecord) {
  result_begin_record();
  result_add_string("a", "1");
  result_add_string("b", "2");
  // Storing "a" again marks its first member as no longer written and appends the new one, so "_b"
  // now comes first.
  result_add_string("a", "3");
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"_b\": \"2\", \"_a\": \"3\" } ] }");
}

// Long records (a long labelled output) find repeated keys another way than short ones,
// and a record is kept in another form once the next one begins. Each sequence stores
// keys k<n> in order, the value telling where in the sequence.
TEST_F(ResultDocumentTest, RepeatedKeysMoveToTheEndInRecordsOfAnyLength) {
  // The long run repeats k3 while members are still scanned, then grows past 32 members and
  // repeats k3, k69, k0 and k40 twice once the key index is in use.
  std::vector<int> long_run;
  for (int k = 0; k < 10; ++k) long_run.push_back(k);
  long_run.push_back(3);
  for (int k = 10; k < 70; ++k) long_run.push_back(k);
  for (int k : {3, 69, 0, 40, 40, 3}) long_run.push_back(k);
  std::vector<std::vector<int>> sequences = {{0, 0, 0}, {0, 1, 2, 1, 0, 1}, long_run};
  // With 31 distinct keys the first repeat is the 32nd member, still found by scanning, and the
  // index is built right after it; from 32 keys on, every repeat goes through the index.
  for (int length : {31, 32, 33, 34}) {
    std::vector<int> keys;
    for (int k = 0; k < length; ++k) keys.push_back(k);
    for (int k : {0, length - 1, 5, 0}) keys.push_back(k);
    sequences.push_back(keys);
  }
  for (const std::vector<int>& keys : sequences) {
    result_reset();
    result_begin_record();
    std::vector<std::pair<std::string, std::string>> want;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::string name = "k" + std::to_string(keys[i]), value = std::to_string(i);
      result_add_string(name.c_str(), value.c_str());
      // The expected fields follow the record's rule: a name stored again leaves its old place and
      // goes to the end with its new value.
      for (auto it = want.begin(); it != want.end(); ++it) {
        if (it->first == name) {
          want.erase(it);
          break;
        }
      }
      want.emplace_back(name, value);
    }
    std::string record;
    for (const auto& field : want) record += (record.empty() ? "" : ", ") + ("\"_" + field.first + "\": \"" + field.second + "\"");
    EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { " + record + " } ] }") << keys.size() << " keys";
    result_begin_record();  // the record is then kept as it is written
    // Beginning the next record compacts this one to the text of its written members and empties
    // its member list, so it must read the same, followed by the new empty record as "{ }".
    EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { " + record + " }, { } ] }") << keys.size() << " keys";
  }
}

// A long record's repeated keys stay its own: the next record starts afresh.
TEST_F(ResultDocumentTest, LongRecordKeysDoNotReachTheNextRecord) {
  std::string first;
  result_begin_record();
  for (int k = 0; k < 40; ++k) {
    std::string name = "k" + std::to_string(k);
    result_add_string(name.c_str(), "1");
    first += (k == 0 ? "" : ", ") + ("\"_" + name + "\": \"1\"");
  }
  // Beginning this record clears the key index built for the 40-member record; the new record's 3
  // members are scanned, so only its own earlier k5 is dropped.
  result_begin_record();
  result_add_string("k5", "2");
  result_add_string("k39", "2");
  result_add_string("k5", "3");
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata0\": [ { " + first + " }, { \"_k39\": \"2\", \"_k5\": \"3\" } ] }");
}

TEST_F(ResultDocumentTest, RepeatedKeyMayChangeItsKind) {
  result_begin_record();
  int number = 7;
  double fraction = 0.5;
  result_add_string("a", "text");
  result_add_field("b", &number, kValueInt);
  // A double is written with "%lf", six decimals, and a repeated key may carry a value of another
  // kind than its first.
  result_add_field("a", &fraction, kValueDouble);
  result_add_field("b", "x/y", kValueString);
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"_a\": 0.500000, \"_b\": \"x\\/y\" } ] }");
}

TEST_F(ResultDocumentTest, WriteGivesTheTextAndANewline) {
  result_begin_record();
  result_add_string("n", "1");
  result_set_status(0, "OK");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(result_write(fds[1]), 1);
  close(fds[1]);
  char text[256] = {};
  ASSERT_GT(read(fds[0], text, sizeof text - 1), 0);
  close(fds[0]);
  EXPECT_EQ(std::string(text), result_serialize() + "\n");
  // On a descriptor that cannot be written, result_write returns 0.
  EXPECT_EQ(result_write(-1), 0);
}

TEST_F(ResultDocumentTest, FieldsGoIntoTheRecordBegunLast) {
  result_begin_record();
  result_add_string("n", "1");
  result_begin_record();
  // A record begun with no field is written as "{ }", and each begin adds one to the record count.
  result_begin_record();
  result_add_string("n", "3");
  EXPECT_EQ(result_record_count(), 3);
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"_n\": \"1\" }, { }, { \"_n\": \"3\" } ] }");
}

TEST_F(ResultDocumentTest, NumberKinds) {
  struct NumberCase {
    int kind;
    int int_value;
    double double_value;
    std::string want;
  };
  // "%lf" rounds to six decimals, so 0.0000004 becomes 0.000000 and 123456789.123456789 becomes
  // 123456789.123457, while 1e20 is written out in full.
  const NumberCase cases[] = {
      {kValueInt, 0, 0, "0"},
      {kValueInt, -42, 0, "-42"},
      {kValueInt, INT_MAX, 0, "2147483647"},
      {kValueInt, INT_MIN, 0, "-2147483648"},
      {kValueDouble, 0, 1.5, "1.500000"},
      {kValueDouble, 0, -0.25, "-0.250000"},
      {kValueDouble, 0, 0.0000004, "0.000000"},
      {kValueDouble, 0, 1e20, "100000000000000000000.000000"},
      {kValueDouble, 0, 123456789.123456789, "123456789.123457"},
  };
  for (const NumberCase& c : cases) {
    result_reset();
    result_begin_record();
    const void* value = c.kind == kValueInt ? static_cast<const void*>(&c.int_value) : &c.double_value;
    EXPECT_EQ(result_add_field("n", value, c.kind), 1);
    EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"_n\": " + c.want + " } ] }") << c.want;
  }
}

TEST_F(ResultDocumentTest, UnknownKindStoresNothing) {
  result_begin_record();
  int value = 5;
  // Kinds other than 0, 1 and 2 are turned away before any text is added, so the record stays "{
  // }".
  EXPECT_EQ(result_add_field("n", &value, 3), 0);
  EXPECT_EQ(result_add_field("n", &value, -1), 0);
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { } ] }");
}

TEST_F(ResultDocumentTest, NoFieldBeforeTheFirstRecordOrWithoutValue) {
  // With no record begun there is nothing to store into, and no records array is made.
  EXPECT_EQ(result_add_string("n", "1"), 0);
  EXPECT_EQ(result_serialize(), "{ }");
  result_begin_record();
  EXPECT_EQ(result_add_string("n", nullptr), 0);
  EXPECT_EQ(result_add_field(nullptr, "v", kValueString), 0);
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { } ] }");
}

TEST_F(ResultDocumentTest, SameIndexMergesRecordsAndMovesStatusToTheEnd) {
  result_set_index(0);
  result_begin_record();
  result_add_string("n", "first");
  result_set_status(0, "OK");
  request(1, 1, "Command not found");
  result_set_index(0);
  result_clear_record_count();
  // Coming back to index 0 appends to the existing qvshdata0 array, and storing its status again
  // deletes and re-adds errno0 and errmsg0, moving them after index 1's members.
  result_begin_record();
  result_add_string("n", "second");
  result_set_status(2, "Execute error");
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata0\": [ { \"_n\": \"first\" }, { \"_n\": \"second\" } ], "
            "\"qvshdata1\": [ ], \"errno1\": 1, \"errmsg1\": \"Command not found\", "
            "\"errno0\": 2, \"errmsg0\": \"Execute error\" }");
}

TEST_F(ResultDocumentTest, EnsureArrayKeepsAnExistingArray) {
  result_set_index(3);
  result_begin_record();
  request(4, 0, "OK");
  // result_ensure_array leaves index 3's array, with its record, where it is; only index 3's
  // status goes to the end.
  request(3, 0, "OK");
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata3\": [ { } ], \"qvshdata4\": [ ], \"errno4\": 0, \"errmsg4\": \"OK\", "
            "\"errno3\": 0, \"errmsg3\": \"OK\" }");
}

TEST_F(ResultDocumentTest, NegativeIndex) {
  // The key is built with "%d", so a negative index gives "qvshdata-7".
  request(-7, 1, "Command not found");
  EXPECT_EQ(result_serialize(), "{ \"qvshdata-7\": [ ], \"errno-7\": 1, \"errmsg-7\": \"Command not found\" }");
}

TEST_F(ResultDocumentTest, CurrentRecordOutlivesItsRequest) {
  result_set_index(0);
  result_begin_record();
  result_set_index(1);
  result_clear_record_count();
  // Clearing the record count does not end the current record, so this field still lands in index
  // 0's record while the count stays 0.
  result_add_string("late", "x");
  EXPECT_EQ(result_record_count(), 0);
  EXPECT_EQ(result_serialize(), "{ \"qvshdata0\": [ { \"_late\": \"x\" } ] }");
}

// A request whose output turned out incomplete loses the records it made, and only those:
// an earlier request's records at the same index stay.
TEST_F(ResultDocumentTest, DroppingRemovesOnlyTheRunningRequestsRecords) {
  result_set_index(0);
  result_begin_record();
  result_add_string("n", "earlier");
  result_set_status(0, "OK");
  result_clear_record_count();
  for (const char* row : {"partial 1", "partial 2"}) {
    result_begin_record();
    result_add_string("n", row);
  }
  // The count is 2, so the last 2 entries of qvshdata0 are deleted, leaving "earlier"; the current
  // record goes with them.
  EXPECT_EQ(result_drop_request_records(), 1);
  EXPECT_EQ(result_record_count(), 0);
  EXPECT_EQ(result_add_string("n", "after"), 0);  // no record to store it in
  result_set_status(2, "Execute error");
  request(1, 0, "OK");
  result_begin_record();  // the next request's records start afresh
  result_add_string("n", "next");
  EXPECT_EQ(result_serialize(),
            "{ \"qvshdata0\": [ { \"_n\": \"earlier\" } ], \"errno0\": 2, \"errmsg0\": \"Execute error\", "
            "\"qvshdata1\": [ { \"_n\": \"next\" } ], \"errno1\": 0, \"errmsg1\": \"OK\" }");
}

}  // namespace

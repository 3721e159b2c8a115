// Incremental updates merged back into whole lists, and the resident exchange's framing.
#include "ecclient/update_tree.h"

#include <gtest/gtest.h>

#include "ecclient/resident.h"

namespace ec {
namespace {

// An object is an unsigned tag whose value is its ECID and whose children are its fields.
Tag object(std::uint16_t name, std::uint64_t id, std::vector<Tag> fields) {
  Tag tag = tag_uint(name, id);
  tag.children = std::move(fields);
  return tag;
}

// "ecid:status/name;..." of the PARTFILE objects, and the SERVER container's ECIDs.
std::string summary(const std::vector<Tag>& tags) {
  std::string text;
  for (const Tag& tag : tags) {
    std::uint64_t id = 0;
    if (tag.name == kTagPartfile && read_uint(tag, &id)) {
      // A missing status shows as 99, so a field the tree did not keep stands out in the summary.
      text += std::to_string(id) + ":" + std::to_string(child_uint(tag.children, kTagPartfileStatus, 99)) + "/" +
              child_string(tag.children, kTagPartfileName) + ";";
    }
    if (tag.name == kTagServer) {
      text += "servers";
      for (const Tag& server : tag.children) {
        text += " " + std::to_string(child_uint(server.children, kTagServerPort, 0));
      }
      text += ";";
    }
  }
  return text;
}

// A single tree takes the replies in order, because each step's expected list depends on what the
// earlier replies left in the tree.
TEST(UpdateTree, EachReplyBecomesTheWholeList) {
  auto file = [](std::uint64_t id, std::vector<Tag> fields) { return object(kTagPartfile, id, std::move(fields)); };
  auto servers = [](std::vector<Tag> list) {
    Tag container = tag_empty(kTagServer);
    container.children = std::move(list);
    return container;
  };
  // The same field tags are copied into the first reply. That reply's merge moves them into the
  // tree, and these copies stay unchanged.
  Tag a_status = tag_uint(kTagPartfileStatus, 1);
  Tag a_name = tag_string(kTagPartfileName, "a.avi");
  struct Step {
    const char* what;
    std::vector<Tag> reply;
    std::string want;
  } steps[] = {
      {"first reply: everything in full",
       {file(2, {a_status, a_name}), file(3, {tag_uint(kTagPartfileStatus, 1), tag_string(kTagPartfileName, "b.avi")}),
        servers({object(kTagServer, 7, {tag_uint(kTagServerPort, 4661)})})},
       "2:1/a.avi;3:1/b.avi;servers 4661;"},
      {"nothing changed: bare ECIDs", {file(2, {}), file(3, {}), servers({object(kTagServer, 7, {})})},
       "2:1/a.avi;3:1/b.avi;servers 4661;"},
      {"one field changed (paused), one renamed",
       {file(2, {tag_uint(kTagPartfileStatus, 7)}), file(3, {tag_string(kTagPartfileName, "c.avi")}),
        servers({object(kTagServer, 7, {})})},
       "2:7/a.avi;3:1/c.avi;servers 4661;"},
      {"one left out (cancelled), one new, a server added",
       {file(3, {}), file(5, {tag_uint(kTagPartfileStatus, 1), tag_string(kTagPartfileName, "d.avi")}),
        servers({object(kTagServer, 7, {}), object(kTagServer, 8, {tag_uint(kTagServerPort, 4242)})})},
       "3:1/c.avi;5:1/d.avi;servers 4661 4242;"},
      {"the cancelled one is not brought back by a later bare ECID", {file(2, {}), file(3, {}), servers({})},
       "2:99/;3:1/c.avi;servers;"},
  };
  UpdateTree tree;
  for (Step& step : steps) {
    tree.apply(&step.reply);
    EXPECT_EQ(summary(step.reply), step.want) << step.what;
  }
  // After clear, a bare ECID again starts an empty object.
  tree.clear();
  std::vector<Tag> after_clear = {file(3, {})};
  tree.apply(&after_clear);
  EXPECT_EQ(summary(after_clear), "3:99/;") << "a cleared tree keeps nothing";
}

TEST(ResidentFraming, RoundTripsAndRefusesWhatDoesNotFit) {
  ResidentRequest request;
  // A deadline that does not fit in 32 bits checks that the full width survives the round trip.
  request.deadline_ms = (std::int64_t{1} << 40) + 5;
  request.config.host = "127.0.0.1";
  request.config.port = 4712;
  request.config.password_hash = std::string(32, 'a');
  request.config.timeout_s = 7;
  // The command holds spaces and '|', and must come back unchanged.
  request.command = "add ed2k://|file|a b.avi|1|00112233445566778899aabbccddeeff|/";
  std::string bytes = encode_request(request);
  ResidentRequest back;
  ASSERT_TRUE(decode_request(bytes, &back));
  EXPECT_EQ(back.deadline_ms, request.deadline_ms);
  EXPECT_EQ(back.config.host, "127.0.0.1");
  EXPECT_EQ(back.config.port, 4712u);
  EXPECT_EQ(back.config.timeout_s, 7u);
  EXPECT_EQ(back.command, request.command);
  // A frame cut by one byte and a frame with one extra byte are both refused.
  EXPECT_FALSE(decode_request(bytes.substr(0, bytes.size() - 1), &back)) << "cut short";
  EXPECT_FALSE(decode_request(bytes + "x", &back)) << "trailing bytes";
  // encode_request still writes a timeout of 0, but decode_request refuses it.
  request.config.timeout_s = 0;
  EXPECT_FALSE(decode_request(encode_request(request), &back)) << "timeout out of range";

  ResidentAnswer answer{5, "Error: the daemon refused.\n", "details\n"};
  ResidentAnswer answer_back;
  ASSERT_TRUE(decode_answer(encode_answer(answer), &answer_back));
  EXPECT_EQ(answer_back.exit_code, 5);
  EXPECT_EQ(answer_back.out, answer.out);
  EXPECT_EQ(answer_back.err, answer.err);
  std::string huge = encode_answer(answer);
  huge[4] = '\x7f';  // a standard output length far past the bytes there
  EXPECT_FALSE(decode_answer(huge, &answer_back));
}

}  // namespace
}  // namespace ec

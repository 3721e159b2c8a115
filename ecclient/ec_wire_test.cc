// Wire format and login: encoding checked byte for byte against packets captured from a
// stock daemon, decoding of captured replies, and refusal of every malformed length.
#include "ecclient/ec_wire.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "ecclient/ec_session.h"
#include "ecclient/md5.h"

namespace ec {
namespace {

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string hexof(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

// A whole captured packet (header and body) decoded; fails the test if it does not.
Packet decode_captured(const std::string& hex) {
  // decode_header returns 0 when it accepts the header and writes the body length. That length
  // must equal every byte after the header, so a capture with bytes missing or left over fails
  // here. The EXPECTs let the helper go on and return whatever decode_body filled in.
  std::string bytes = unhex(hex);
  std::uint32_t length = 0;
  EXPECT_EQ(decode_header(reinterpret_cast<const unsigned char*>(bytes.data()), &length), 0);
  EXPECT_EQ(length, bytes.size() - kHeaderSize);
  Packet packet;
  EXPECT_EQ(decode_body(reinterpret_cast<const unsigned char*>(bytes.data()) + kHeaderSize,
                        bytes.size() - kHeaderSize, &packet), 0);
  return packet;
}

// Gives decode_body a body with no header and returns its code unchanged, so a case can expect -1
// without a header that would be refused first.
int decode_hex_body(const std::string& hex) {
  std::string body = unhex(hex);
  Packet packet;
  return decode_body(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &packet);
}

// The adjacent literals join into one expected string. They are split at each tag only so that a
// mismatch is easy to place against the captured bytes.
TEST(Login, AuthRequestMatchesCapturedBytes) {
  Packet request;
  request.opcode = kOpAuthReq;
  request.tags = {tag_string(kTagClientName, "ecprobe"), tag_string(kTagClientVersion, "0.1"),
                  tag_uint_width(kTagProtocolVersion, kProtocolVersion, kTypeUint16)};
  std::string bytes;
  ASSERT_EQ(encode_packet(request, &bytes), 0);
  EXPECT_EQ(hexof(bytes), "0000002000000026" "020003"
                          "0200" "06" "00000008" "656370726f626500"
                          "0202" "06" "00000004" "302e3100"
                          "0004" "03" "00000002" "0204");
}

TEST(Login, ResponseOfTheWorkedExample) {
  // The digest of the password text is checked first, so a failure in the next check points at
  // login_response itself. The salt is passed to it as one 64-bit number.
  EXPECT_EQ(md5_hex("ecprobe-pass"), "aea1c819c059d31522ec091b1682aea0");
  EXPECT_EQ(hexof(login_response("aea1c819c059d31522ec091b1682aea0", 2025652174893406703ull)),
            "c4fd3a736387e7af826be279cd58086a");
}

TEST(Decode, CapturedSaltAndAuthOk) {
  Packet salt = decode_captured("00000020000000124f000100160500000008dd73f706e40bc622");
  EXPECT_EQ(salt.opcode, kOpAuthSalt);
  // The salt tag's data is read back as a single 64-bit integer, so its byte order must match the
  // capture.
  EXPECT_EQ(child_uint(salt.tags, kTagPasswdSalt, 0), 0xdd73f706e40bc622ull);
  Packet ok = decode_captured("00000020000000100400010a160600000006322e332e3300");
  EXPECT_EQ(ok.opcode, kOpAuthOk);
  // read_string gives the text without its terminating zero, since it compares equal to a
  // five-character string.
  EXPECT_EQ(read_string(ok.tags.at(0)), "2.3.3");
}

TEST(Decode, CapturedStatusWithNestedConnectionState) {
  Packet stats = decode_captured(
      "000000200000006d0c000c04000200000001000402020000000100040402000000010004060200000001"
      "000410020000000100040c02000000010004120200000001000414020000000100041602000000010004"
      "180200000001000436020000000100000b02000000090001001402000000010008");
  EXPECT_EQ(stats.opcode, kOpStats);
  ASSERT_EQ(stats.tags.size(), 12u);
  // find gives the first tag of that name, or nullptr. ASSERT_NE stops the test before the pointer
  // is dereferenced.
  const Tag* conn = find(stats.tags, kTagConnState);
  ASSERT_NE(conn, nullptr);
  std::uint64_t state = 0;
  EXPECT_TRUE(read_uint(*conn, &state));
  EXPECT_EQ(state, 8u);  // idle, Kad off
  // The same tag carries a value and a child. Decoding must keep both the data and the children of
  // one tag.
  ASSERT_EQ(conn->children.size(), 1u);
  EXPECT_EQ(conn->children[0].name, kTagClientId);
}

TEST(Decode, CapturedPreferencesReply) {
  Packet prefs = decode_captured(
      "00000020000000a740000226010100000054000a260402000000016426020300000002012c26080200000001"
      "002606020000000100260a020000000102260c030000000264df260e030000000264e426120300000002012c"
      "2614030000000201f4261a01000000003401010000003e0004340206000000122f746d702f6563642f496e63"
      "6f6d696e67003404060000000e2f746d702f6563642f54656d700034060200000001003408020000000100");
  EXPECT_EQ(prefs.opcode, kOpSetPreferences);
  const Tag* conn = find(prefs.tags, kTagPrefsConnections);
  ASSERT_NE(conn, nullptr);
  // These values are read through the nested preferences tag. A decode that lost or flattened
  // children would fail here.
  EXPECT_EQ(child_uint(conn->children, kTagConnMaxConn, 0), 500u);
  EXPECT_EQ(child_uint(conn->children, kTagConnTcpPort, 0), 25823u);
  EXPECT_NE(find(conn->children, kTagNetworkEd2k), nullptr);
  const Tag* dirs = find(prefs.tags, kTagPrefsDirectories);
  ASSERT_NE(dirs, nullptr);
  EXPECT_EQ(child_string(dirs->children, kTagDirectoriesIncoming), "/tmp/ecd/Incoming");
}

// Builds three levels: an empty tag holding a tag that has data and two children of its own. The
// encoder must count each child inside its parent's length. Decoding the result with
// decode_captured checks those lengths and the header's.
TEST(Encode, NestedTreeRoundTripsWithParentLengths) {
  Tag search = tag_uint(kTagSearchType, 1);
  search.children = {tag_string(kTagSearchName, "two words"), tag_uint(kTagSearchMaxSize, 70000)};
  Tag outer = tag_empty(kTagPrefsConnections);
  outer.children = {search};
  Packet packet;
  packet.opcode = kOpSearchStart;
  packet.tags = {outer, tag_hash(kTagPartfile, std::string(16, '\x5a'))};
  std::string bytes;
  ASSERT_EQ(encode_packet(packet, &bytes), 0);
  Packet back = decode_captured(hexof(bytes));
  ASSERT_EQ(back.tags.size(), 2u);
  const Tag& got = back.tags[0].children.at(0);
  EXPECT_EQ(got.name, kTagSearchType);
  EXPECT_EQ(child_string(got.children, kTagSearchName), "two words");
  EXPECT_EQ(child_uint(got.children, kTagSearchMaxSize, 0), 70000u);
  // Sixteen bytes of 0x5a come back as 32 lowercase hex digits.
  EXPECT_EQ(read_hash_hex(back.tags[1]), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
}

// Each width stores its own number of bytes, and read_uint widens it to 64 bits. A string tag is
// refused even when its text holds digits.
TEST(Decode, IntegersOfEveryWidth) {
  struct Case {
    Tag tag;
    bool ok;
    std::uint64_t want;
  } cases[] = {
      {tag_uint_width(1, 40, kTypeUint8), true, 40},
      {tag_uint_width(1, 321, kTypeUint16), true, 321},
      {tag_uint_width(1, 256000, kTypeUint32), true, 256000},
      {tag_uint_width(1, 1ull << 40, kTypeUint64), true, 1ull << 40},
      {tag_string(1, "12"), false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t value = 0;
    EXPECT_EQ(read_uint(c.tag, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.want);
    }
  }
  Tag odd = tag_uint_width(1, 1, kTypeUint32);
  // Three bytes under a 32-bit type must be refused, not read as a shorter number.
  odd.data.resize(3);  // a width no sender uses
  std::uint64_t value = 0;
  EXPECT_FALSE(read_uint(odd, &value));
}

// Each case breaks one length or count so that it no longer fits inside its container, and every
// one must give -1.
TEST(Decode, RefusesEveryLengthThatDoesNotFit) {
  struct Case {
    const char* what;
    std::string body_hex;
  } cases[] = {
      {"shorter than opcode and count", "0100"},
      {"count larger than the tags", "010002" "0000020000000100"},
      {"tag header cut", "010001" "000002"},
      {"tag length past the body", "010001" "000002000000ff00"},
      {"child count cut", "010001" "0001020000000000"},
      {"child longer than its parent", "010001" "00010200000003" "0001" "0000020000000100"},
      {"child count with no room", "010001" "0001020000000000" "ffff"},
      {"trailing bytes", "010001" "000002000000010000"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_hex_body(c.body_hex), -1) << c.what;
  // The same single tag with exactly its one data byte is accepted. So the refusal in the
  // trailing-bytes case comes from the extra byte alone.
  EXPECT_EQ(decode_hex_body("010001" "000002000000012a"), 0);
}

TEST(Decode, RefusesNestingBeyondTheLimit) {
  Tag tag = tag_uint(1, 1);
  // Runs kMaxDepth + 2 times, wrapping the leaf once per pass. Encoding sets no depth limit, so
  // the packet is built and only decode_body refuses it.
  for (int i = 0; i <= kMaxDepth + 1; ++i) {
    Tag parent = tag_empty(2);
    parent.children = {tag};
    tag = parent;
  }
  Packet packet;
  packet.opcode = kOpNoop;
  packet.tags = {tag};
  std::string bytes;
  ASSERT_EQ(encode_packet(packet, &bytes), 0);
  Packet out;
  EXPECT_EQ(decode_body(reinterpret_cast<const unsigned char*>(bytes.data()) + kHeaderSize,
                        bytes.size() - kHeaderSize, &out), -1);
}

TEST(Decode, HeaderFlagsAndSizes) {
  struct Case {
    std::string hex;
    bool zlib_offered;
    int want;
    bool compressed;
  } cases[] = {
      {"0000002000000003", false, 0, false},
      {"0000002000000003", true, 0, false},
      {"0000002100000003", false, -1, false},  // zlib, not offered on this connection
      {"0000002100000001", true, 0, true},     // a compressed body need not hold 3 bytes
      {"0000002100000000", true, -1, false},
      {"0000002200000003", true, -1, false},   // UTF-8 numbers: never offered
      {"0000002300000003", true, -1, false},
      {"0000006000000003", true, -1, false},
      {"0000002001000001", true, -1, false},   // over 16 MiB
      {"0000002101000001", true, -1, false},
      {"0000002000000002", true, -1, false},   // no room for opcode and count
  };
  for (const Case& c : cases) {
    std::string header = unhex(c.hex);
    std::uint32_t length = 0;
    // compressed starts as the opposite of the expected value. A decode_header that accepted
    // without writing the flag would fail the comparison below.
    bool compressed = !c.compressed;
    EXPECT_EQ(decode_header(reinterpret_cast<const unsigned char*>(header.data()), &length,
                            c.zlib_offered ? &compressed : nullptr), c.want) << c.hex;
    // Only an accepted header given a flag pointer has a flag to compare.
    if (c.want == 0 && c.zlib_offered) {
      EXPECT_EQ(compressed, c.compressed) << c.hex;
    }
  }
}

std::string deflated(const std::string& plain) {
  // compressBound is the largest output compress can need. compress sets size to the real length,
  // and the string is trimmed to it. The result is a zlib stream with its header and checksum.
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(&out[0]), &size,
                     reinterpret_cast<const Bytef*>(plain.data()), plain.size()), Z_OK);
  out.resize(size);
  return out;
}

TEST(Decode, CompressedBodies) {
  Packet packet;
  packet.opcode = kOpDloadQueue;
  // Forty entries of the same shape give a body long enough to compress and large enough to need
  // several tags on the way back.
  for (int i = 0; i < 40; ++i) {
    Tag entry = tag_uint(kTagPartfile, static_cast<std::uint64_t>(i));
    entry.children = {tag_string(kTagPartfileName, "file " + std::to_string(i) + ".avi"),
                      tag_uint(kTagPartfileSizeFull, 10000000u + static_cast<unsigned>(i))};
    packet.tags.push_back(entry);
  }
  std::string bytes;
  ASSERT_EQ(encode_packet(packet, &bytes), 0);
  // The body without its eight-byte header is what the compressed cases deflate and inflate.
  std::string body = bytes.substr(kHeaderSize);
  std::string zipped = deflated(body);
  struct Case {
    const char* what;
    std::string input;
    int want;
  } cases[] = {
      {"whole stream", zipped, 0},
      {"stream cut short", zipped.substr(0, zipped.size() - 5), -1},
      {"bytes after the stream", zipped + "x", -1},
      {"not zlib at all", body, -1},
      {"empty", "", -1},
      {"inflates past 16 MiB", deflated(std::string(kMaxBody + 1, '\0')), -1},
      {"inflates to exactly 16 MiB", deflated(std::string(kMaxBody, '\0')), 0},
  };
  for (const Case& c : cases) {
    // out starts as "stale". These cases check only the return code, not what is left in out after
    // a refusal.
    std::string out = "stale";
    EXPECT_EQ(inflate_body(reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size(), &out),
              c.want) << c.what;
  }
  std::string out;
  // The whole stream must inflate to exactly the encoded body. That body must then decode to all
  // forty entries, with the last name intact.
  ASSERT_EQ(inflate_body(reinterpret_cast<const unsigned char*>(zipped.data()), zipped.size(), &out), 0);
  EXPECT_EQ(out, body);
  Packet back;
  ASSERT_EQ(decode_body(reinterpret_cast<const unsigned char*>(out.data()), out.size(), &back), 0);
  ASSERT_EQ(back.tags.size(), 40u);
  EXPECT_EQ(child_string(back.tags[39].children, kTagPartfileName), "file 39.avi");
}

}  // namespace
}  // namespace ec

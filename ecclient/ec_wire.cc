/*
 * Encodes request packets into the big-endian wire form and decodes replies back into Tag trees,
 * beside the small builders and readers used on tags. encode_packet sizes the body through
 * encoded_size and tag_length before writing anything, so each tag's length field counts its
 * children with their headers. A reply goes through decode_header, then inflate_body when the
 * header says zlib, then decode_body, which walks tags with a Cursor limited to each tag's
 * declared length. Each decoder returns -1 on any length, count or depth that does not fit.
 */
#include "ecclient/ec_wire.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace ec {
namespace {

// High byte first: 0x1234 is written as 0x12, 0x34.
void put_u16(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xFF));
}

void put_u32(std::string* out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
  put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

// Big-endian read of n bytes (at most 8): bytes 01 02 give 0x0102.
std::uint64_t get_be(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Bytes the tag takes inside its parent: header, child count if any, and its length.
std::uint64_t encoded_size(const Tag& tag);

// The value of the tag's length field: its own data plus each child's full encoded size,
// recursively, but not the tag's own header.
std::uint64_t tag_length(const Tag& tag) {
  std::uint64_t length = tag.data.size();
  for (const Tag& child : tag.children) length += encoded_size(child);
  return length;
}

// 7 header bytes (name u16, type u8, length u32) and 2 more for the child count; e.g. tag_string
// with "ab" holds "ab\0", so 7 + 3 = 10 bytes.
std::uint64_t encoded_size(const Tag& tag) {
  return 7 + (tag.children.empty() ? 0 : 2) + tag_length(tag);
}

void encode_tag(const Tag& tag, std::string* out) {
  bool has_children = !tag.children.empty();
  // Name in the upper 15 bits, the children flag in the lowest: name 0x0100 with children gives
  // 0x0201.
  put_u16(out, static_cast<std::uint16_t>((tag.name << 1) | (has_children ? 1 : 0)));
  out->push_back(static_cast<char>(tag.type));
  // Fits in 32 bits because encode_packet has already refused any body over kMaxBody.
  put_u32(out, static_cast<std::uint32_t>(tag_length(tag)));
  if (has_children) {
    put_u16(out, static_cast<std::uint16_t>(tag.children.size()));
    for (const Tag& child : tag.children) encode_tag(child, out);
  }
  // Children precede the tag's own data; decode_tag reads the children from the start of the span
  // and keeps the rest as data.
  out->append(tag.data);
}

// The read position and the bytes left in the current span, the whole body or one tag's length.
struct Cursor {
  const unsigned char* p;
  std::size_t left;
};

int decode_tags(Cursor* cursor, std::uint32_t count, int depth, std::vector<Tag>* out);

// One tag at the cursor; advances past it.
int decode_tag(Cursor* cursor, int depth, Tag* tag) {
  if (cursor->left < 7) return -1;
  std::uint16_t raw_name = static_cast<std::uint16_t>(get_be(cursor->p, 2));
  tag->name = raw_name >> 1;
  tag->type = cursor->p[2];
  std::uint64_t length = get_be(cursor->p + 3, 4);
  cursor->p += 7;
  cursor->left -= 7;
  std::uint32_t children = 0;
  if (raw_name & 1) {
    if (cursor->left < 2) return -1;
    children = static_cast<std::uint32_t>(get_be(cursor->p, 2));
    cursor->p += 2;
    cursor->left -= 2;
  }
  // The declared length must fit in what the parent has left, so a child never reaches past its
  // parent's span.
  if (length > cursor->left) return -1;
  Cursor inner{cursor->p, static_cast<std::size_t>(length)};
  // Children are decoded inside exactly length bytes; a tag flagged with children but a count of 0
  // keeps all its bytes as data.
  if (children > 0 && decode_tags(&inner, children, depth + 1, &tag->children) != 0) return -1;
  tag->data.assign(reinterpret_cast<const char*>(inner.p), inner.left);
  cursor->p += length;
  cursor->left -= static_cast<std::size_t>(length);
  return 0;
}

int decode_tags(Cursor* cursor, std::uint32_t count, int depth, std::vector<Tag>* out) {
  if (depth > kMaxDepth) return -1;
  // Every tag takes at least 7 bytes: a count that cannot fit is refused before reserving.
  if (count > cursor->left / 7) return -1;
  out->resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (decode_tag(cursor, depth, &(*out)[i]) != 0) return -1;
  }
  return 0;
}

Tag make(std::uint16_t name, std::uint8_t type, std::string data) {
  Tag tag;
  tag.name = name;
  tag.type = type;
  tag.data = std::move(data);
  return tag;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Tag tag_empty(std::uint16_t name) { return make(name, kTypeCustom, ""); }

Tag tag_uint_width(std::uint16_t name, std::uint64_t value, std::uint8_t type) {
  // Any type other than 8, 16 or 32 bits gets 8 bytes; higher value bytes are dropped, so 0x1234
  // as kTypeUint8 becomes 0x34.
  std::size_t width = type == kTypeUint8 ? 1 : type == kTypeUint16 ? 2 : type == kTypeUint32 ? 4 : 8;
  std::string data(width, '\0');
  for (std::size_t i = 0; i < width; ++i) {
    data[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return make(name, type, data);
}

Tag tag_uint(std::uint16_t name, std::uint64_t value) {
  // 300 gets kTypeUint16, encoded as 01 2C.
  std::uint8_t type = value <= 0xFF ? kTypeUint8
                      : value <= 0xFFFF ? kTypeUint16
                      : value <= 0xFFFFFFFFull ? kTypeUint32 : kTypeUint64;
  return tag_uint_width(name, value, type);
}

Tag tag_string(std::uint16_t name, const std::string& value) {
  // The NUL terminator is part of the data; read_string cuts at the first NUL.
  return make(name, kTypeString, value + std::string(1, '\0'));
}

Tag tag_hash(std::uint16_t name, const std::string& raw16) {
  return make(name, kTypeHash16, raw16);
}

// Four address bytes as given, then the port big-endian: 6 bytes, as read_ipv4 expects.
Tag tag_ipv4(std::uint16_t name, const std::uint8_t address[4], std::uint16_t port) {
  std::string data(reinterpret_cast<const char*>(address), 4);
  put_u16(&data, port);
  return make(name, kTypeIpv4, data);
}

int encode_packet(const Packet& packet, std::string* out) {
  // Opcode u8 and tag count u16 come before the tags.
  std::uint64_t body = 3;
  for (const Tag& tag : packet.tags) body += encoded_size(tag);
  // Checked before out is cleared, so on failure *out is left as it was.
  if (body > kMaxBody || packet.tags.size() > 0xFFFF) return -1;
  out->clear();
  put_u32(out, kFlagsPlain);
  put_u32(out, static_cast<std::uint32_t>(body));
  out->push_back(static_cast<char>(packet.opcode));
  put_u16(out, static_cast<std::uint16_t>(packet.tags.size()));
  for (const Tag& tag : packet.tags) encode_tag(tag, out);
  return 0;
}

int decode_header(const unsigned char* header, std::uint32_t* body_length, bool* compressed) {
  std::uint32_t flags = static_cast<std::uint32_t>(get_be(header, 4));
  std::uint32_t length = static_cast<std::uint32_t>(get_be(header + 4, 4));
  // zlib is accepted only as exactly kFlagsPlain | kFlagZlib and only when the caller passed
  // compressed.
  bool zlib = compressed != nullptr && flags == (kFlagsPlain | kFlagZlib);
  if (flags != kFlagsPlain && !zlib) return -1;  // number encoding is never offered
  // A plain body needs at least its opcode and count; a zlib body at least one byte.
  if (length < (zlib ? 1 : 3) || length > kMaxBody) return -1;
  *body_length = length;
  if (compressed != nullptr) *compressed = zlib;
  return 0;
}

int inflate_body(const unsigned char* data, std::size_t size, std::string* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return -1;
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(size);
  out->clear();
  int rc = Z_OK;
  while (rc == Z_OK) {
    std::size_t used = out->size();
    // Room starts at 64 KiB, then equals what is already there, so the buffer doubles: used 65536
    // gives room 65536. The cap lets it reach at most kMaxBody + 1 bytes, at which point room is 0
    // and the result is refused.
    std::size_t room = std::min<std::size_t>(kMaxBody + 1 - used, used < 65536 ? 65536 : used);
    if (room == 0) break;  // more than kMaxBody
    out->resize(used + room);
    stream.next_out = reinterpret_cast<unsigned char*>(&(*out)[used]);
    stream.avail_out = static_cast<uInt>(room);
    rc = inflate(&stream, Z_NO_FLUSH);
    // Drops the part of the new room that inflate left unfilled.
    out->resize(out->size() - stream.avail_out);
  }
  // Z_STREAM_END with input left over means bytes follow the stream.
  bool whole = rc == Z_STREAM_END && stream.avail_in == 0 && out->size() <= kMaxBody;
  inflateEnd(&stream);
  return whole ? 0 : -1;
}

int decode_body(const unsigned char* body, std::size_t size, Packet* out) {
  if (size < 3) return -1;
  out->opcode = body[0];
  std::uint32_t count = static_cast<std::uint32_t>(get_be(body + 1, 2));
  Cursor cursor{body + 3, size - 3};
  out->tags.clear();
  if (decode_tags(&cursor, count, 0, &out->tags) != 0) return -1;
  // Bytes left after the declared tags make the body invalid.
  return cursor.left == 0 ? 0 : -1;
}

const Tag* find(const std::vector<Tag>& tags, std::uint16_t name) {
  for (const Tag& tag : tags) {
    if (tag.name == name) return &tag;
  }
  return nullptr;
}

bool read_uint(const Tag& tag, std::uint64_t* value) {
  std::size_t n = tag.data.size();
  if (tag.type < kTypeUint8 || tag.type > kTypeUint64) return false;
  if (n != 1 && n != 2 && n != 4 && n != 8) return false;
  *value = get_be(reinterpret_cast<const unsigned char*>(tag.data.data()), n);
  return true;
}

std::uint64_t child_uint(const std::vector<Tag>& tags, std::uint16_t name,
                         std::uint64_t fallback) {
  const Tag* tag = find(tags, name);
  std::uint64_t value = 0;
  if (tag == nullptr || !read_uint(*tag, &value)) return fallback;
  return value;
}

std::string read_string(const Tag& tag) {
  // Without a NUL the whole data is returned.
  std::string::size_type nul = tag.data.find('\0');
  return nul == std::string::npos ? tag.data : tag.data.substr(0, nul);
}

std::string child_string(const std::vector<Tag>& tags, std::uint16_t name) {
  const Tag* tag = find(tags, name);
  return tag == nullptr ? std::string() : read_string(*tag);
}

std::string read_hash_hex(const Tag& tag) {
  if (tag.data.size() != 16) return "";
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : tag.data) {
    // High nibble first: byte 0xAB gives "ab".
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0xF]);
  }
  return hex;
}

std::string read_ipv4(const Tag& tag, std::string* ip_only, unsigned* port) {
  if (tag.data.size() != 6) return "";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tag.data.data());
  char ip[16];
  std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
  unsigned port_value = static_cast<unsigned>(get_be(p + 4, 2));
  if (ip_only != nullptr) *ip_only = ip;
  if (port != nullptr) *port = port_value;
  return std::string(ip) + ":" + std::to_string(port_value);
}

std::string first_string(const Packet& packet) {
  const Tag* tag = find(packet.tags, kTagString);
  return tag == nullptr ? std::string() : read_string(*tag);
}

bool parse_hash(const std::string& hex, std::string* raw16) {
  if (hex.size() != 32) return false;
  std::string raw;
  for (std::size_t i = 0; i < 32; i += 2) {
    int hi = hex_value(hex[i]);
    int lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Digit pairs, high digit first: "0f" gives 15. Any non-hex character fails with raw16
    // unchanged.
    raw.push_back(static_cast<char>(hi * 16 + lo));
  }
  *raw16 = raw;
  return true;
}

}  // namespace ec

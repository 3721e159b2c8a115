// Reply decoding of the daemon client: any bytes, as a whole packet and as a bare body.
// A decoded tree must survive encoding and decoding again unchanged, and every value
// reader must cope with every tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ecclient/ec_wire.h"

namespace {

bool same(const ec::Tag& a, const ec::Tag& b) {
  if (a.name != b.name || a.type != b.type || a.data != b.data) return false;
  if (a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!same(a.children[i], b.children[i])) return false;
  }
  return true;
}

void read_values(const std::vector<ec::Tag>& tags) {
  for (const ec::Tag& tag : tags) {
    std::uint64_t value = 0;
    ec::read_uint(tag, &value);
    ec::read_string(tag);
    ec::read_hash_hex(tag);
    ec::read_ipv4(tag, nullptr, nullptr);
    read_values(tag.children);
  }
}

void check_body(const unsigned char* data, std::size_t size) {
  ec::Packet packet;
  if (ec::decode_body(data, size, &packet) != 0) return;
  read_values(packet.tags);
  ec::first_string(packet);
  std::string bytes;
  if (ec::encode_packet(packet, &bytes) != 0) return;
  ec::Packet again;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint32_t length = 0;
  if (ec::decode_header(p, &length) != 0 || length != bytes.size() - ec::kHeaderSize) std::abort();
  if (ec::decode_body(p + ec::kHeaderSize, length, &again) != 0) std::abort();
  if (again.opcode != packet.opcode || again.tags.size() != packet.tags.size()) std::abort();
  for (std::size_t i = 0; i < packet.tags.size(); ++i) {
    if (!same(packet.tags[i], again.tags[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_body(data, size);
  std::uint32_t length = 0;
  if (size >= ec::kHeaderSize && ec::decode_header(data, &length) == 0 &&
      length <= size - ec::kHeaderSize) {
    check_body(data + ec::kHeaderSize, length);
  }
  return 0;
}

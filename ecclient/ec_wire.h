// The daemon's External Connections wire format: packets, tag trees, and the numeric names
// of the opcodes and tags this client uses.
//
// A packet is an 8-byte header (flags u32, body length u32, both big-endian) and a body:
// opcode u8, child count u16, then the tags. A tag is name u16 ((name << 1) | has children),
// type u8, length u32 (own data plus every child with its header), child count u16 when it
// has children, the children, then its own data. Every number is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ec {

inline constexpr std::uint32_t kFlagsPlain = 0x20;     // the only flags this client sends
inline constexpr std::uint32_t kFlagZlib = 0x01;       // the body is a zlib stream
inline constexpr std::uint32_t kFlagUtf8Numbers = 0x02;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxBody = 16u * 1024 * 1024;
inline constexpr int kMaxDepth = 32;                   // deepest tag nesting accepted
inline constexpr std::uint16_t kProtocolVersion = 0x0204;

enum Opcode : std::uint8_t {
  kOpNoop = 0x01, kOpAuthReq = 0x02, kOpAuthFail = 0x03, kOpAuthOk = 0x04, kOpFailed = 0x05,
  kOpStrings = 0x06, kOpMiscData = 0x07, kOpShutdown = 0x08, kOpAddLink = 0x09,
  kOpStatReq = 0x0A, kOpStats = 0x0C, kOpGetDloadQueue = 0x0D, kOpGetUloadQueue = 0x0E,
  kOpGetSharedFiles = 0x10, kOpSharedSetPrio = 0x11, kOpPartfilePause = 0x19,
  kOpPartfileResume = 0x1A, kOpPartfilePrioSet = 0x1C, kOpPartfileDelete = 0x1D,
  kOpDloadQueue = 0x1F, kOpUloadQueue = 0x20, kOpSharedFiles = 0x22,
  kOpSharedFilesReload = 0x23, kOpRenameFile = 0x25, kOpSearchStart = 0x26,
  kOpSearchStop = 0x27, kOpSearchResults = 0x28, kOpSearchProgress = 0x29,
  kOpDownloadSearchResult = 0x2A, kOpGetServerList = 0x2C, kOpServerList = 0x2D,
  kOpServerDisconnect = 0x2E, kOpServerConnect = 0x2F, kOpServerRemove = 0x30,
  kOpServerAdd = 0x31, kOpServerUpdateFromUrl = 0x32, kOpGetPreferences = 0x3F,
  kOpSetPreferences = 0x40, kOpGetStatsTree = 0x46, kOpStatsTree = 0x47, kOpKadStart = 0x48,
  kOpKadStop = 0x49, kOpConnect = 0x4A, kOpDisconnect = 0x4B, kOpAuthSalt = 0x4F,
  kOpAuthPasswd = 0x50, kOpGetUpdate = 0x52, kOpClearCompleted = 0x53,
  kOpServerSetStaticPrio = 0x56,
};

enum TagType : std::uint8_t {
  kTypeUnknown = 0, kTypeCustom = 1, kTypeUint8 = 2, kTypeUint16 = 3, kTypeUint32 = 4,
  kTypeUint64 = 5, kTypeString = 6, kTypeDouble = 7, kTypeIpv4 = 8, kTypeHash16 = 9,
  kTypeUint128 = 10,
};

enum TagName : std::uint16_t {
  kTagString = 0x0000, kTagPasswdHash = 0x0001, kTagProtocolVersion = 0x0002,
  kTagDetailLevel = 0x0004, kTagEcid = 0x000F, kTagConnState = 0x0005, kTagEd2kId = 0x0006,
  kTagClientId = 0x000A, kTagPasswdSalt = 0x000B, kTagCanZlib = 0x000C, kTagKadId = 0x0010,
  kTagClientName = 0x0100, kTagClientVersion = 0x0101,
  kTagStatsUlSpeed = 0x0200, kTagStatsDlSpeed = 0x0201, kTagStatsUlSpeedLimit = 0x0202,
  kTagStatsDlSpeedLimit = 0x0203, kTagStatsTotalSrcCount = 0x0206,
  kTagStatsUlQueueLen = 0x0208, kTagStatsEd2kUsers = 0x0209, kTagStatsKadUsers = 0x020A,
  kTagStatsEd2kFiles = 0x020B, kTagStatsKadFiles = 0x020C, kTagStatsKadNodes = 0x021B,
  kTagPartfile = 0x0300, kTagPartfileName = 0x0301, kTagPartfileSizeFull = 0x0303,
  kTagPartfileSizeXfer = 0x0304, kTagPartfileSizeDone = 0x0306, kTagPartfileSpeed = 0x0307,
  kTagPartfileStatus = 0x0308, kTagPartfilePrio = 0x0309, kTagPartfileSourceCount = 0x030A,
  kTagPartfileSourceCountA4af = 0x030B, kTagPartfileSourceCountNotCurrent = 0x030C,
  kTagPartfileSourceCountXfer = 0x030D, kTagPartfileEd2kLink = 0x030E,
  kTagPartfileCat = 0x030F, kTagPartfileLastRecv = 0x0310, kTagPartfileStopped = 0x0317, kTagPartfileHash = 0x031E,
  kTagKnownfile = 0x0400, kTagKnownfileXferred = 0x0401, kTagKnownfileXferredAll = 0x0402,
  kTagKnownfileReqCount = 0x0403, kTagKnownfileReqCountAll = 0x0404,
  kTagKnownfileAcceptCount = 0x0405, kTagKnownfileAcceptCountAll = 0x0406,
  kTagKnownfileFilename = 0x0408, kTagKnownfilePrio = 0x040B,
  kTagServer = 0x0500, kTagServerName = 0x0501, kTagServerDesc = 0x0502,
  kTagServerAddress = 0x0503, kTagServerPing = 0x0504, kTagServerUsers = 0x0505,
  kTagServerUsersMax = 0x0506, kTagServerFiles = 0x0507, kTagServerPrio = 0x0508,
  kTagServerFailed = 0x0509, kTagServerStatic = 0x050A, kTagServerVersion = 0x050B,
  kTagServerIp = 0x050C, kTagServerPort = 0x050D,
  kTagClient = 0x0600, kTagClientHash = 0x0603, kTagClientWaitTime = 0x0605,
  kTagClientXferTime = 0x0606, kTagClientUploadSession = 0x0609, kTagClientUpSpeed = 0x060D,
  kTagClientUserIp = 0x0610, kTagClientSoftVerStr = 0x0615,
  kTagSearchFile = 0x0700, kTagSearchType = 0x0701, kTagSearchName = 0x0702,
  kTagSearchMinSize = 0x0703, kTagSearchMaxSize = 0x0704, kTagSearchFileType = 0x0705,
  kTagSearchExtension = 0x0706, kTagSearchAvailability = 0x0707, kTagSearchStatus = 0x0708,
  kTagSearchParent = 0x0709,
  kTagSelectPrefs = 0x1000, kTagPrefsGeneral = 0x1200, kTagUserNick = 0x1201,
  kTagPrefsConnections = 0x1300, kTagConnMaxDl = 0x1303, kTagConnMaxUl = 0x1304,
  kTagConnTcpPort = 0x1306, kTagConnUdpPort = 0x1307, kTagConnUdpDisable = 0x1308,
  kTagConnMaxConn = 0x130A, kTagNetworkEd2k = 0x130D, kTagNetworkKademlia = 0x130E,
  kTagPrefsDirectories = 0x1A00, kTagDirectoriesIncoming = 0x1A01,
  kTagDirectoriesTemp = 0x1A02, kTagDirectoriesShared = 0x1A03,
  kTagStatTreeCapping = 0x1B05, kTagStatTreeNode = 0x1B06, kTagStatNodeValue = 0x1B07,
  kTagStatValueType = 0x1B08, kTagStatTreeNodeId = 0x1B09,
};

inline constexpr std::uint32_t kPrefsGeneral = 0x02;
inline constexpr std::uint32_t kPrefsConnections = 0x04;
inline constexpr std::uint32_t kPrefsDirectories = 0x200;
inline constexpr std::uint8_t kDetailCmd = 0;
// The fields that change (status, sources, priority, ...), without the constant ones (listing.h).
inline constexpr std::uint8_t kDetailUpdate = 3;
// Served by the daemon only with its update request, which this client never sends (listing.h).
inline constexpr std::uint8_t kDetailIncUpdate = 4;

struct Tag {
  std::uint16_t name = 0;
  std::uint8_t type = kTypeCustom;
  std::string data;           // the tag's own value bytes, as on the wire
  std::vector<Tag> children;
};

struct Packet {
  std::uint8_t opcode = 0;
  std::vector<Tag> tags;
};

// ---- Building tags ----
Tag tag_empty(std::uint16_t name);
Tag tag_uint(std::uint16_t name, std::uint64_t value);  // smallest width that fits
Tag tag_uint_width(std::uint16_t name, std::uint64_t value, std::uint8_t type);
Tag tag_string(std::uint16_t name, const std::string& value);
Tag tag_hash(std::uint16_t name, const std::string& raw16);
Tag tag_ipv4(std::uint16_t name, const std::uint8_t address[4], std::uint16_t port);

// ---- Encoding and decoding ----
// The whole packet, header included, with flags kFlagsPlain. Returns 0, or -1 when it
// would pass kMaxBody.
int encode_packet(const Packet& packet, std::string* out);
// Reads the header: 0 with *body_length set, or -1 for flags this client never asks for
// (number encoding, unknown bits) or a body over kMaxBody. A zlib body is accepted only
// when `compressed` is given (it is then set); without it, only plain bodies.
int decode_header(const unsigned char* header, std::uint32_t* body_length,
                  bool* compressed = nullptr);
// Inflates a zlib body into *out. Returns 0, or -1 when it is not one whole zlib stream, has
// bytes after the stream, or would inflate past kMaxBody.
int inflate_body(const unsigned char* data, std::size_t size, std::string* out);
// Parses a body. Returns 0, or -1 when any length, count or nesting does not fit.
int decode_body(const unsigned char* body, std::size_t size, Packet* out);

// ---- Reading values ----
// The first child (or top-level tag) with this name, or nullptr.
const Tag* find(const std::vector<Tag>& tags, std::uint16_t name);
// Integer of any width (1, 2, 4 or 8 bytes). Returns false for other types or lengths.
bool read_uint(const Tag& tag, std::uint64_t* value);
// Integer of the named child, or fallback when absent or not an integer.
std::uint64_t child_uint(const std::vector<Tag>& tags, std::uint16_t name,
                         std::uint64_t fallback);
// String value without its terminating NUL (and without anything after a NUL).
std::string read_string(const Tag& tag);
std::string child_string(const std::vector<Tag>& tags, std::uint16_t name);
// 32 lowercase hex characters of a 16-byte value, or "" when the length is not 16.
std::string read_hash_hex(const Tag& tag);
// "a.b.c.d:port" of an IPV4 tag, or "" when it is not 6 bytes.
std::string read_ipv4(const Tag& tag, std::string* ip_only, unsigned* port);
// The first string of a FAILED / STRINGS / AUTH_FAIL reply, or "".
std::string first_string(const Packet& packet);

// Hex text (32 characters, either case) to 16 raw bytes. Returns false if it is not that.
bool parse_hash(const std::string& hex, std::string* raw16);

}  // namespace ec

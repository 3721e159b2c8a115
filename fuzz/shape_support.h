// What the output shape fuzz targets share: the client's output put behind a descriptor,
// the pieces a reader must deliver, the key a field name gives, and the document check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/json_check.h"

namespace shapes {

// A descriptor that reads `bytes` from the start (a memory file); aborts on failure.
int output_fd(const std::string& bytes);

// The pieces of `bytes` as the client's output is read: up to and including a line
// feed, or kPieceBuffer - 1 bytes of a longer line, or what is left at the end.
std::vector<std::string> pieces_of(const std::string& bytes);

// Reads `bytes` with the real reader and aborts unless it gives exactly `pieces_of`.
void check_reader(const std::string& bytes);

// A piece as the shapes see it: a C string, so it ends at its first NUL byte.
std::string as_text(const std::string& piece);

// The record key of a field name: "_" + name, cut to 1023 bytes, blanks made "_".
std::string field_key(const std::string& name);

using Record = std::vector<std::pair<std::string, std::string>>;  // key, string value
// Stores key = value as the record's last member, replacing a member of that key.
void store_last(Record* record, const std::string& key, const std::string& value);

// Parses the serialized document and aborts unless its one records array (index 0)
// holds exactly `records`.
void check_records(const std::vector<Record>& records);

[[noreturn]] void die(const char* what, const std::string& detail);

}  // namespace shapes

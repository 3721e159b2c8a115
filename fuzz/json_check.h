// A small strict JSON reader used by the fuzz targets to check every document the
// executor writes. It shares nothing with the document's writer: it reads the text
// byte by byte as RFC 8259 describes, except that bytes from 0x80 up are taken as they
// are (the document writes them unchanged, valid UTF-8 or not).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace jcheck {

enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };

struct Value {
  Kind kind = kNull;
  bool boolean = false;
  std::string text;  // kString: the decoded bytes; kNumber: the number as written
  std::vector<Value> items;                              // kArray
  std::vector<std::pair<std::string, Value>> members;    // kObject, in text order
};

// Parses the whole text (surrounding blanks allowed). Returns true and fills `out` when
// the text is one JSON value and nothing else; else false and an explanation in `error`.
// An object that repeats a key is refused too: the document never holds one.
bool parse(const std::string& text, Value* out, std::string* error);

// The member of `object` named `key`, or nullptr.
const Value* member(const Value& object, const std::string& key);

}  // namespace jcheck

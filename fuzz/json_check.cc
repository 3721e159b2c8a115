// Strict recursive-descent JSON reader for the fuzz targets.
#include "fuzz/json_check.h"

#include <cstdio>

namespace jcheck {
namespace {

// Checked as each value starts, with the top value at depth 0, so containers can nest 64 levels
// and deeper input is refused before recursion grows further.
constexpr int kMaxDepth = 64;

// Cursor shared by every reader: each advances pos past what it consumed, so after a success pos
// is the first byte after the value. text is a reference and must outlive the Reader.
struct Reader {
  const std::string& text;
  std::size_t pos;
  std::string* error;
};

// Always returns false so callers can write return fail(...). The message gets the current
// position, e.g. "bad number at byte 7".
bool fail(Reader* r, const char* what) {
  char where[32];
  std::snprintf(where, sizeof where, " at byte %zu", r->pos);
  *r->error = std::string(what) + where;
  return false;
}

// Only the four JSON blanks are skipped; a form feed stays and later fails as an unexpected value.
void skip_blanks(Reader* r) {
  while (r->pos < r->text.size()) {
    char c = r->text[r->pos];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++r->pos;
  }
}

// Bounds-checked peek that is false at the end of the text, so callers need no separate size test.
bool at(Reader* r, char c) { return r->pos < r->text.size() && r->text[r->pos] == c; }

// Matches the word byte by byte, so "tru" at the end of the text fails because at() is false past
// the end.
bool literal(Reader* r, const char* word) {
  for (const char* p = word; *p; ++p, ++r->pos) {
    if (!at(r, *p)) return fail(r, "bad literal");
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. Running out of text
// counts as a bad digit.
bool read_hex4(Reader* r, unsigned* code) {
  *code = 0;
  for (int i = 0; i < 4; ++i, ++r->pos) {
    int d = r->pos < r->text.size() ? hex_digit(r->text[r->pos]) : -1;
    if (d < 0) return fail(r, "bad \\u escape");
    *code = *code * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// UTF-8 by code point range: 0xE9 gives C3 A9, 0x1F600 gives F0 9F 98 80.
void append_utf8(std::string* out, unsigned code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool read_unicode_escape(Reader* r, std::string* out) {
  unsigned code = 0;
  if (!read_hex4(r, &code)) return false;
  if (code >= 0xD800 && code <= 0xDBFF && r->text.compare(r->pos, 2, "\\u") == 0) {
    r->pos += 2;
    unsigned low = 0;
    if (!read_hex4(r, &low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(r, "bad surrogate pair");
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, code);
  return true;
}

// Entered with pos just after the backslash; consumes the escape letter and appends the byte it
// stands for.
bool read_escape(Reader* r, std::string* out) {
  if (r->pos >= r->text.size()) return fail(r, "escape at end");
  char c = r->text[r->pos++];
  switch (c) {
    case '"': out->push_back('"'); return true;
    case '\\': out->push_back('\\'); return true;
    case '/': out->push_back('/'); return true;
    case 'b': out->push_back('\b'); return true;
    case 'f': out->push_back('\f'); return true;
    case 'n': out->push_back('\n'); return true;
    case 'r': out->push_back('\r'); return true;
    case 't': out->push_back('\t'); return true;
    case 'u': return read_unicode_escape(r, out);
    default: return fail(r, "unknown escape");
  }
}

// On success pos is just past the closing quote. Bytes below 0x20 must be escaped, while bytes
// from 0x80 up are copied unchanged.
bool read_string(Reader* r, std::string* out) {
  if (!at(r, '"')) return fail(r, "string expected");
  ++r->pos;
  while (r->pos < r->text.size()) {
    unsigned char c = static_cast<unsigned char>(r->text[r->pos++]);
    if (c == '"') return true;
    if (c < 0x20) return fail(r, "raw control byte in string");
    if (c == '\\') {
      if (!read_escape(r, out)) return false;
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  return fail(r, "unterminated string");
}

bool digits(Reader* r) {
  std::size_t start = r->pos;
  while (r->pos < r->text.size() && r->text[r->pos] >= '0' && r->text[r->pos] <= '9') ++r->pos;
  return r->pos > start;
}

// A lone 0 ends the integer part, so "012" reads "0" and the caller then fails on the leftover
// "12". The number is kept as written, never converted.
bool read_number(Reader* r, Value* out) {
  std::size_t start = r->pos;
  if (at(r, '-')) ++r->pos;
  if (at(r, '0')) {
    ++r->pos;
  } else if (!digits(r)) {
    return fail(r, "bad number");
  }
  if (at(r, '.')) {
    ++r->pos;
    if (!digits(r)) return fail(r, "bad fraction");
  }
  if (at(r, 'e') || at(r, 'E')) {
    ++r->pos;
    if (at(r, '+') || at(r, '-')) ++r->pos;
    if (!digits(r)) return fail(r, "bad exponent");
  }
  out->kind = kNumber;
  out->text = r->text.substr(start, r->pos - start);
  return true;
}

bool read_value(Reader* r, Value* out, int depth);

// Entered with pos on the '['. Elements are read at depth + 1, and a trailing comma as in "[1,]"
// fails because ']' reaches read_number.
bool read_array(Reader* r, Value* out, int depth) {
  out->kind = kArray;
  ++r->pos;
  skip_blanks(r);
  if (at(r, ']')) return ++r->pos, true;
  while (true) {
    out->items.emplace_back();
    if (!read_value(r, &out->items.back(), depth + 1)) return false;
    skip_blanks(r);
    if (at(r, ']')) return ++r->pos, true;
    if (!at(r, ',')) return fail(r, "',' or ']' expected");
    ++r->pos;
  }
}

bool read_member(Reader* r, Value* out, int depth) {
  skip_blanks(r);
  std::string key;
  if (!read_string(r, &key)) return false;
  if (member(*out, key) != nullptr) return fail(r, "repeated key");
  skip_blanks(r);
  if (!at(r, ':')) return fail(r, "':' expected");
  ++r->pos;
  out->members.emplace_back(key, Value());
  return read_value(r, &out->members.back().second, depth + 1);
}

bool read_object(Reader* r, Value* out, int depth) {
  out->kind = kObject;
  ++r->pos;
  skip_blanks(r);
  if (at(r, '}')) return ++r->pos, true;
  while (true) {
    if (!read_member(r, out, depth)) return false;
    skip_blanks(r);
    if (at(r, '}')) return ++r->pos, true;
    if (!at(r, ',')) return fail(r, "',' or '}' expected");
    ++r->pos;
  }
}

// Picks the reader by the first non-blank byte. Anything else goes to read_number, which refuses
// it. For "false", boolean keeps its default.
bool read_value(Reader* r, Value* out, int depth) {
  if (depth > kMaxDepth) return fail(r, "too deep");
  skip_blanks(r);
  if (r->pos >= r->text.size()) return fail(r, "value expected");
  char c = r->text[r->pos];
  if (c == '{') return read_object(r, out, depth);
  if (c == '[') return read_array(r, out, depth);
  if (c == '"') return out->kind = kString, read_string(r, &out->text);
  if (c == 't') return out->kind = kBool, out->boolean = true, literal(r, "true");
  if (c == 'f') return out->kind = kBool, literal(r, "false");
  if (c == 'n') return out->kind = kNull, literal(r, "null");
  return read_number(r, out);
}

}  // namespace

// Resets out, reads one value, then allows only blanks, so "1 2" fails with "text after the
// value". After a failure out may be partly filled.
bool parse(const std::string& text, Value* out, std::string* error) {
  Reader r{text, 0, error};
  *out = Value();
  if (!read_value(&r, out, 0)) return false;
  skip_blanks(&r);
  if (r.pos != text.size()) return fail(&r, "text after the value");
  return true;
}

// Linear search in text order. read_member also uses it for repeated keys, so an object of n
// members costs about n squared comparisons.
const Value* member(const Value& object, const std::string& key) {
  for (const auto& m : object.members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

}  // namespace jcheck

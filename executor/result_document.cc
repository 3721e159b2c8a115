// The result document: a json-c object tree with its own text form.
//
// json-c builds the tree: the document is a json-c object, each request's records a json-c
// array. Its text form is exact:
// - strings: "\/" for a slash, "\u00xx" (lower case) for every control byte but
//   \b \t \n \r, so a form feed is "\u000c"; 0x7F and bytes from 0x80 up stay as they are;
// - numbers: "%d" and "%lf";
// - objects: the same escapes for keys, members as { "k": v, "k2": v2 }.
// Storing a key that an object already holds deletes the old member first, so the new
// one goes to the end.
//
// A listing brings a record per row, so a record is kept small: it is the smallest
// json-c value (a boolean), carrying as its userdata a Record that holds its members
// already in their text form in one string. A json-c object per record would bring a
// hash table and a key copy and a value object per field.
#include "executor/result_document.h"

#include <json-c/json.h>
#include <json-c/printbuf.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/base.h"

namespace {

constexpr int kSerializeFlags = JSON_C_TO_STRING_SPACED;
constexpr std::size_t kKeyBuffer = 1024;
// Records with more members than this find a repeated key through an index, not a scan.
constexpr std::size_t kScannedMembers = 32;

// Each member's text starts with this, so that the members written one after the other
// read "k": v, "k2": v2 once the first one's comma is left out.
const char kSeparator[] = ", ";
constexpr std::size_t kSeparatorLength = sizeof kSeparator - 1;

// A member of the record being filled: text[start, start + length) is ", " "key": value,
// its key (quoted and escaped) the key_length bytes after the ", ". A member whose key
// was stored again later has length 0 and is no longer written.
struct Member {
  std::size_t start;
  std::size_t key_length;
  std::size_t length;
};

// The record being filled holds every member stored in text and tells them apart in
// members; once the next record begins, text keeps only the members written and members
// is emptied.
struct Record {
  std::string text;
  std::vector<Member> members;
};

json_object* g_document = nullptr;
Record* g_current_record = nullptr;  // the record begun last, owned by the document
// Escaped key -> member, for the current record once it has more than kScannedMembers.
std::unordered_map<std::string, std::size_t> g_key_index;
int g_index = 0;
int g_record_count = 0;

// Appends n bytes, in pieces that printbuf's int size can hold.
void append_bytes(printbuf* pb, const char* bytes, std::size_t n) {
  while (n > 0) {
    int piece = n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    printbuf_memappend(pb, bytes, piece);
    bytes += piece;
    n -= static_cast<std::size_t>(piece);
  }
}

// Which bytes a JSON string holds as they are: all but control bytes, quote, backslash
// and slash.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\' && c != '/';
  }
};
constexpr PlainBytes kPlainBytes;

// Appends the escape for a byte that is not plain.
void append_escape(std::string* out, unsigned char c) {
  const char* escape = nullptr;
  switch (c) {
    case '\b': escape = "\\b"; break;
    case '\t': escape = "\\t"; break;
    case '\n': escape = "\\n"; break;
    case '\r': escape = "\\r"; break;
    case '"': escape = "\\\""; break;
    case '/': escape = "\\/"; break;
    case '\\': escape = "\\\\"; break;
    default: break;
  }
  char scratch[8];
  if (escape == nullptr) {
    std::snprintf(scratch, sizeof scratch, "\\u00%02x", c);
    escape = scratch;
  }
  out->append(escape);
}

// Appends text as a JSON string, quotes included.
void append_escaped(std::string* out, const char* text, std::size_t length) {
  std::size_t plain_start = 0;
  out->push_back('"');
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kPlainBytes.plain[c]) continue;
    out->append(text + plain_start, i - plain_start);
    append_escape(out, c);
    plain_start = i + 1;
  }
  out->append(text + plain_start, length - plain_start);
  out->push_back('"');
}

void append_escaped(printbuf* pb, const char* text, std::size_t length) {
  std::string escaped;
  append_escaped(&escaped, text, length);
  append_bytes(pb, escaped.data(), escaped.size());
}

// Appends a field's key: "_" + name, blanks turned into "_", cut to kKeyBuffer - 1 bytes.
void append_key(std::string* out, const char* name) {
  char key[kKeyBuffer];
  std::size_t length = 1;
  key[0] = '_';
  for (; length < kKeyBuffer - 1 && name[length - 1] != '\0'; ++length) {
    key[length] = name[length - 1] == ' ' ? '_' : name[length - 1];
  }
  append_escaped(out, key, length);
}

int string_to_text(json_object* jso, printbuf* pb, int, int) {
  int length = json_object_get_string_len(jso);
  append_escaped(pb, json_object_get_string(jso), length < 0 ? 0 : static_cast<std::size_t>(length));
  return 0;
}

// The text of the members of the record being filled that are written, each with its
// leading ", ".
std::string written_members(const Record& record) {
  std::size_t length = 0;
  for (const Member& member : record.members) length += member.length;
  std::string text;
  text.reserve(length);
  for (const Member& member : record.members) text.append(record.text, member.start, member.length);
  return text;
}

// Writes a record from the text of its members written.
void members_to_text(const std::string& text, printbuf* pb) {
  if (text.empty()) {
    printbuf_memappend(pb, "{ }", 3);
    return;
  }
  printbuf_memappend(pb, "{", 1);
  append_bytes(pb, text.data() + 1, text.size() - 1);
  printbuf_memappend(pb, " }", 2);
}

int record_to_text(json_object* jso, printbuf* pb, int, int) {
  const Record* record = static_cast<const Record*>(json_object_get_userdata(jso));
  if (record->members.empty()) {
    members_to_text(record->text, pb);
  } else {
    members_to_text(written_members(*record), pb);
  }
  return 0;
}

int object_to_text(json_object* jso, printbuf* pb, int, int);

// Writes a member value straight into pb. Going through json_object_to_json_string_ext
// would leave a text buffer behind in every value.
void value_to_text(json_object* value, printbuf* pb) {
  if (json_object_get_userdata(value) != nullptr) {
    record_to_text(value, pb, 0, 0);
    return;
  }
  switch (json_object_get_type(value)) {
    case json_type_string: string_to_text(value, pb, 0, 0); return;
    case json_type_int: sprintbuf(pb, "%d", json_object_get_int(value)); return;
    case json_type_object: object_to_text(value, pb, 0, 0); return;
    case json_type_array: break;
    default: printbuf_memappend(pb, "null", 4); return;
  }
  std::size_t count = json_object_array_length(value);
  printbuf_memappend(pb, "[", 1);
  for (std::size_t i = 0; i < count; ++i) {
    printbuf_memappend(pb, i == 0 ? " " : ", ", i == 0 ? 1 : 2);
    value_to_text(json_object_array_get_idx(value, i), pb);
  }
  printbuf_memappend(pb, " ]", 2);
}

int object_to_text(json_object* jso, printbuf* pb, int, int) {
  json_object_iterator it = json_object_iter_begin(jso);
  json_object_iterator end = json_object_iter_end(jso);
  printbuf_memappend(pb, "{", 1);
  for (bool first = true; !json_object_iter_equal(&it, &end); json_object_iter_next(&it)) {
    const char* key = json_object_iter_peek_name(&it);
    printbuf_memappend(pb, first ? " " : ", ", first ? 1 : 2);
    append_escaped(pb, key, std::strlen(key));
    printbuf_memappend(pb, ": ", 2);
    value_to_text(json_object_iter_peek_value(&it), pb);
    first = false;
  }
  printbuf_memappend(pb, " }", 2);
  return 0;
}

json_object* new_object() {
  json_object* object = json_object_new_object();
  json_object_set_serializer(object, object_to_text, nullptr, nullptr);
  return object;
}

json_object* new_string(const char* text) {
  json_object* value = json_object_new_string(text);
  json_object_set_serializer(value, string_to_text, nullptr, nullptr);
  return value;
}

void delete_record(json_object*, void* userdata) { delete static_cast<Record*>(userdata); }

json_object* new_record(Record* record) {
  json_object* value = json_object_new_boolean(0);
  json_object_set_serializer(value, record_to_text, record, delete_record);
  return value;
}

json_object* document() {
  if (g_document == nullptr) g_document = new_object();
  return g_document;
}

// Stores value under key as the object's last member, replacing any member of that key.
void store_last(json_object* object, const char* key, json_object* value) {
  json_object_object_del(object, key);
  json_object_object_add(object, key, value);
}

void records_key(char* key, std::size_t size) { std::snprintf(key, size, "%s%d", "qvshdata", g_index); }

bool known_kind(int kind) { return kind == kValueInt || kind == kValueDouble || kind == kValueString; }

// Appends a field value of a known kind as text.
void append_value(std::string* out, const void* value, int kind) {
  char number[512];
  if (kind == kValueString) {
    const char* text = static_cast<const char*>(value);
    append_escaped(out, text, std::strlen(text));
    return;
  }
  if (kind == kValueInt) {
    std::snprintf(number, sizeof number, "%d", *static_cast<const int*>(value));
  } else {
    std::snprintf(number, sizeof number, "%lf", *static_cast<const double*>(value));
  }
  out->append(number);
}

const char* key_of(const Record& record, const Member& member) {
  return record.text.data() + member.start + kSeparatorLength;
}

std::string key_text(const Record& record, const Member& member) {
  return std::string(key_of(record, member), member.key_length);
}

void build_key_index(const Record& record) {
  g_key_index.clear();
  for (std::size_t i = 0; i < record.members.size(); ++i) {
    if (record.members[i].length != 0) g_key_index[key_text(record, record.members[i])] = i;
  }
}

// The live member holding the same key as the member last added, or none (its own index).
std::size_t earlier_member(const Record& record) {
  const std::size_t last = record.members.size() - 1;
  const Member& added = record.members[last];
  const char* key = key_of(record, added);
  for (std::size_t i = 0; i < last; ++i) {
    const Member& m = record.members[i];
    if (m.length != 0 && m.key_length == added.key_length &&
        std::memcmp(key_of(record, m), key, added.key_length) == 0) {
      return i;
    }
  }
  return last;
}

// Marks the earlier member of the key last added, if any, as no longer written.
void drop_earlier_member(Record* record) {
  const std::size_t last = record->members.size() - 1;
  if (last < kScannedMembers) {
    std::size_t earlier = earlier_member(*record);
    if (earlier != last) record->members[earlier].length = 0;
    if (last + 1 == kScannedMembers) build_key_index(*record);
    return;
  }
  auto stored = g_key_index.emplace(key_text(*record, record->members[last]), last);
  if (stored.second) return;
  record->members[stored.first->second].length = 0;
  stored.first->second = last;
}

// Leaves the record done with the members written, at their size, and hands its roomy
// buffers to the next one, so that a record's text does not grow from nothing again for
// every row.
void pass_buffers(Record* done, Record* next) {
  std::string written = written_members(*done);
  next->text.swap(done->text);
  next->members.swap(done->members);
  next->text.clear();
  next->members.clear();
  done->text.swap(written);
}

// Appends a record to the running request's records, making their array if needed.
void append_to_records(json_object* record) {
  char key[64];
  records_key(key, sizeof key);
  json_object* records = nullptr;
  if (!json_object_object_get_ex(document(), key, &records)) {
    records = json_object_new_array();
    json_object_object_add(document(), key, records);
  }
  json_object_array_add(records, record);
}

}  // namespace

void result_set_index(int index) { g_index = index; }
int result_index() { return g_index; }
int result_record_count() { return g_record_count; }
void result_clear_record_count() { g_record_count = 0; }

int result_begin_record() {
  Record* record = new Record();
  if (g_current_record != nullptr) pass_buffers(g_current_record, record);
  g_current_record = record;
  g_key_index.clear();
  ++g_record_count;
  append_to_records(new_record(record));
  return 1;
}

int result_drop_request_records() {
  char key[64];
  records_key(key, sizeof key);
  json_object* records = nullptr;
  if (g_record_count > 0 && json_object_object_get_ex(document(), key, &records)) {
    std::size_t length = json_object_array_length(records);
    std::size_t dropped = std::min(length, static_cast<std::size_t>(g_record_count));
    json_object_array_del_idx(records, length - dropped, dropped);
    g_current_record = nullptr;  // it was the last one begun, and is gone
    g_key_index.clear();
  }
  g_record_count = 0;
  return 1;
}

int result_add_field(const char* name, const void* value, int kind) {
  if (g_current_record == nullptr || name == nullptr || value == nullptr) return 0;
  if (!known_kind(kind)) return 0;
  Record* record = g_current_record;
  Member member{record->text.size(), 0, 0};
  record->text.append(kSeparator, kSeparatorLength);
  append_key(&record->text, name);
  member.key_length = record->text.size() - member.start - kSeparatorLength;
  record->text.append(": ", 2);
  append_value(&record->text, value, kind);
  member.length = record->text.size() - member.start;
  record->members.push_back(member);
  drop_earlier_member(record);
  return 1;
}

int result_add_string(const char* name, const char* value) { return result_add_field(name, value, kValueString); }

int result_end_record() { return 1; }

int result_ensure_array() {
  char key[64];
  records_key(key, sizeof key);
  if (!json_object_object_get_ex(document(), key, nullptr)) {
    json_object_object_add(document(), key, json_object_new_array());
  }
  return 1;
}

int result_set_status(int code, const char* message) {
  char key[64];
  std::snprintf(key, sizeof key, "%s%d", "errno", g_index);
  store_last(document(), key, json_object_new_int(code));
  std::snprintf(key, sizeof key, "%s%d", "errmsg", g_index);
  store_last(document(), key, new_string(message));
  return 1;
}

std::string result_serialize() { return json_object_to_json_string_ext(document(), kSerializeFlags); }

int result_write(int fd) {
  std::size_t length = 0;
  const char* text = json_object_to_json_string_length(document(), kSerializeFlags, &length);
  if (text == nullptr) return 0;
  return base_write_all(fd, text, length) == 0 && base_write_all(fd, "\n", 1) == 0 ? 1 : 0;
}

void result_reset() {
  json_object_put(g_document);
  g_document = nullptr;
  g_current_record = nullptr;
  g_key_index.clear();
  g_index = 0;
  g_record_count = 0;
}

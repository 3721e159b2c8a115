// The result document: a json-c object tree with its own text form.
//
// json-c builds the tree; three serializers make its text exact:
// - strings: "\/" for a slash, "\u00xx" (lower case) for every control byte but
//   \b \t \n \r, so a form feed is "\u000c"; 0x7F and bytes from 0x80 up stay as they are;
// - doubles: "%lf";
// - objects: the same escapes for keys, members as { "k": v, "k2": v2 }.
// Storing a key that an object already holds deletes the old member first, so the new
// one goes to the end.
#include "executor/result_document.h"

#include <json-c/json.h>
#include <json-c/printbuf.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSerializeFlags = JSON_C_TO_STRING_SPACED;
constexpr std::size_t kKeyBuffer = 1024;

json_object* g_document = nullptr;
json_object* g_current_record = nullptr;  // owned by the document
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

// The escape for one byte, or nullptr when the byte is written as it is.
const char* escape_of(unsigned char c, char* scratch, std::size_t scratch_size) {
  switch (c) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '/': return "\\/";
    case '\\': return "\\\\";
    default: break;
  }
  if (c >= 0x20) return nullptr;
  std::snprintf(scratch, scratch_size, "\\u00%02x", c);
  return scratch;
}

// Writes text as a JSON string, quotes included.
void append_escaped(printbuf* pb, const char* text, std::size_t length) {
  char scratch[8];
  std::size_t plain_start = 0;
  printbuf_memappend(pb, "\"", 1);
  for (std::size_t i = 0; i < length; ++i) {
    const char* escape = escape_of(static_cast<unsigned char>(text[i]), scratch, sizeof scratch);
    if (escape == nullptr) continue;
    append_bytes(pb, text + plain_start, i - plain_start);
    append_bytes(pb, escape, std::strlen(escape));
    plain_start = i + 1;
  }
  append_bytes(pb, text + plain_start, length - plain_start);
  printbuf_memappend(pb, "\"", 1);
}

int string_to_text(json_object* jso, printbuf* pb, int, int) {
  int length = json_object_get_string_len(jso);
  append_escaped(pb, json_object_get_string(jso), length < 0 ? 0 : static_cast<std::size_t>(length));
  return 0;
}

int double_to_text(json_object* jso, printbuf* pb, int, int) {
  sprintbuf(pb, "%lf", json_object_get_double(jso));
  return 0;
}

int object_to_text(json_object* jso, printbuf* pb, int, int);

// Writes a member value straight into pb. Going through json_object_to_json_string_ext
// would leave a text buffer behind in every value: a large listing would keep a copy of
// itself in thousands of small buffers.
void value_to_text(json_object* value, printbuf* pb) {
  switch (json_object_get_type(value)) {
    case json_type_string: string_to_text(value, pb, 0, 0); return;
    case json_type_double: double_to_text(value, pb, 0, 0); return;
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

json_object* new_double(double number) {
  json_object* value = json_object_new_double(number);
  json_object_set_serializer(value, double_to_text, nullptr, nullptr);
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

// The value for a field of the given kind, or nullptr for an unknown kind.
json_object* field_value(const void* value, int kind) {
  switch (kind) {
    case kValueInt: return json_object_new_int(*static_cast<const int*>(value));
    case kValueDouble: return new_double(*static_cast<const double*>(value));
    case kValueString: return new_string(static_cast<const char*>(value));
    default: return nullptr;
  }
}

}  // namespace

void result_set_index(int index) { g_index = index; }
int result_index() { return g_index; }
int result_record_count() { return g_record_count; }
void result_clear_record_count() { g_record_count = 0; }

int result_begin_record() {
  char key[64];
  records_key(key, sizeof key);
  g_current_record = new_object();
  ++g_record_count;
  json_object* records = nullptr;
  if (json_object_object_get_ex(document(), key, &records)) {
    json_object_array_add(records, g_current_record);
    return 1;
  }
  records = json_object_new_array();
  json_object_array_add(records, g_current_record);
  json_object_object_add(document(), key, records);
  return 1;
}

int result_add_field(const char* name, const void* value, int kind) {
  if (g_current_record == nullptr || name == nullptr || value == nullptr) return 0;
  json_object* stored = field_value(value, kind);
  if (stored == nullptr) return 0;
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "_%s", name);
  for (char* c = key; *c != '\0'; ++c) {
    if (*c == ' ') *c = '_';
  }
  store_last(g_current_record, key, stored);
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

void result_reset() {
  json_object_put(g_document);
  g_document = nullptr;
  g_current_record = nullptr;
  g_index = 0;
  g_record_count = 0;
}

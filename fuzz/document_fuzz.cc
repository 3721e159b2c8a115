// The result document's text form. Random documents are built through the document's
// operations while a model of what they must hold is kept beside them; the text is then
// read by an independent JSON reader and checked against the model: it must parse, hold
// the same members in the same order, give back every string byte for byte, and be
// written exactly in the document's own layout (one line, "{ ", ", ", " }", "[ ", " ]").
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "executor/result_document.h"
#include "fuzz/json_check.h"

namespace {

// One written value. For a number, text is the exact token expected in the JSON; for a string, it
// is the bytes expected after unescaping.
struct Field {
  std::string key;
  std::string text;  // number as it must be written, or the string's bytes
  bool is_string;
};
using Record = std::vector<Field>;
// A top-level member holds either an array of records when is_array is set, or the single scalar
// otherwise; the unused half stays empty.
struct Member {
  std::string key;
  std::vector<Record> records;  // qvshdata keys
  bool is_array;
  Field scalar;  // errno / errmsg keys
};

// index follows the last result_set_index. current_key names the records member that the last
// begin_record opened; it stays empty until then, and while it is empty every field must be
// refused.
struct Model {
  std::vector<Member> members;
  int index = 0;
  int current_member = -1;  // the record begun last: members[current_member].records.back()
  std::string current_key;
};

[[noreturn]] void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "document check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Keys stay unique in the model, because each insertion first looks up the key or erases it, so
// the first match is the only one.
Member* find(Model* m, const std::string& key) {
  for (auto& member : m->members) {
    if (member.key == key) return &member;
  }
  return nullptr;
}

// Only the first match is removed. add_field erases before it appends, so a field added again
// under the same key moves to the end of its record with the new value.
void erase(std::vector<Field>* fields, const std::string& key) {
  for (auto it = fields->begin(); it != fields->end(); ++it) {
    if (it->key == key) {
      fields->erase(it);
      return;
    }
  }
}

// A status set again drops its old member and goes to the end. For example, set_status,
// begin_record, set_status at index 0 expects qvshdata0 ahead of errno0 and errmsg0.
void store_scalar_last(Model* m, const std::string& key, Field value) {
  for (auto it = m->members.begin(); it != m->members.end(); ++it) {
    if (it->key == key) {
      m->members.erase(it);
      break;
    }
  }
  Member member{key, {}, false, std::move(value)};
  m->members.push_back(std::move(member));
}

std::string records_key(int index) { return "qvshdata" + std::to_string(index); }

// The record goes to the end of the qvshdata member for the current index; the member is created
// last if it is new. Returning to an index used before adds to that member's array instead.
void begin_record(Model* m) {
  result_begin_record();
  std::string key = records_key(m->index);
  Member* member = find(m, key);
  if (member == nullptr) {
    m->members.push_back(Member{key, {}, true, {}});
    member = &m->members.back();
  }
  member->records.emplace_back();
  m->current_key = key;
}

// The document sees the name only up to its first NUL. It expects "_" in front, at most 1023 bytes
// in all, and each blank turned into "_", so "my name" becomes "_my_name".
std::string field_key(const std::string& name) {
  std::string key = "_" + name.substr(0, name.find('\0'));
  if (key.size() > 1023) key.resize(1023);
  for (char& c : key) {
    if (c == ' ') c = '_';
  }
  return key;
}

void add_field(Model* m, FuzzedDataProvider* in) {
  std::string name = in->ConsumeRandomLengthString(1200);
  int kind = in->ConsumeIntegralInRange<int>(0, 3);
  Field field{field_key(name), "", kind == kValueString};
  int int_value = 0;
  double double_value = 0;
  std::string string_value;
  const void* value = nullptr;
  char number[512];
  if (kind == kValueInt) {
    int_value = in->ConsumeIntegral<int>();
    field.text = std::to_string(int_value);
    value = &int_value;
  } else if (kind == kValueDouble) {
    double_value = in->ConsumeFloatingPoint<double>();
    // No handler stores a double; a NaN or an infinity would be written as the bare
    // words "nan" and "inf", which no JSON reader takes. Only finite values are built.
    if (!std::isfinite(double_value)) double_value = 0.5;
    // "%lf" always writes six decimals, so 0.5 must appear as 0.500000. The 512-byte buffer holds
    // even the largest finite double written this way.
    std::snprintf(number, sizeof number, "%lf", double_value);
    field.text = number;
    value = &double_value;
  } else {
    string_value = in->ConsumeRandomLengthString(2000);
    field.text = string_value.substr(0, string_value.find('\0'));
    value = string_value.c_str();
  }
  int stored = result_add_field(name.c_str(), value, kind);
  // A field is expected to be stored, with result 1, only after some begin_record and only for a
  // kind up to kValueString. A field added after result_end_record still goes to the record begun
  // last.
  bool want = m->current_key != "" && kind <= kValueString;
  if (stored != (want ? 1 : 0)) die("result_add_field result", name);
  if (!want) return;
  Record& record = find(m, m->current_key)->records.back();
  erase(&record, field.key);
  record.push_back(std::move(field));
}

// A member for the current index is expected even with no record in it, written as an empty array.
void ensure_array(Model* m) {
  result_ensure_array();
  std::string key = records_key(m->index);
  if (find(m, key) == nullptr) m->members.push_back(Member{key, {}, true, {}});
}

void set_status(Model* m, FuzzedDataProvider* in) {
  int code = in->ConsumeIntegralInRange<int>(-1, 4);
  std::string message = in->ConsumeRandomLengthString(300);
  result_set_status(code, message.c_str());
  std::string index = std::to_string(m->index);
  store_scalar_last(m, "errno" + index, Field{"", std::to_string(code), false});
  store_scalar_last(m, "errmsg" + index, Field{"", message.substr(0, message.find('\0')), true});
}

void set_index(Model* m, FuzzedDataProvider* in) {
  // Drawing mostly from -3 to 12 makes indexes repeat so members collide. Any other int is allowed
  // too, giving keys such as "qvshdata-1".
  m->index = in->ConsumeBool() ? in->ConsumeIntegralInRange<int>(-3, 12) : in->ConsumeIntegral<int>();
  result_set_index(m->index);
}

// ---- checking ----

void check_scalar(const jcheck::Value& got, const Field& want, const std::string& where) {
  // Numbers are compared by their text, so a value written as "0.5" instead of "0.500000" fails
  // here.
  if (want.is_string) {
    if (got.kind != jcheck::kString || got.text != want.text) die("string does not round-trip", where);
  } else if (got.kind != jcheck::kNumber || got.text != want.text) {
    die("number differs", where + ": " + got.text + " != " + want.text);
  }
}

void check_record(const jcheck::Value& got, const Record& want, const std::string& where) {
  // Fields are matched by position, so both their keys and their order must agree with the model.
  if (got.kind != jcheck::kObject || got.members.size() != want.size()) die("record shape", where);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got.members[i].first != want[i].key) die("field key or order", where + " " + want[i].key);
    check_scalar(got.members[i].second, want[i], where + "." + want[i].key);
  }
}

void check_document(const jcheck::Value& doc, const Model& m) {
  if (doc.kind != jcheck::kObject || doc.members.size() != m.members.size()) die("document shape", "");
  for (std::size_t i = 0; i < m.members.size(); ++i) {
    const Member& want = m.members[i];
    const auto& got = doc.members[i];
    if (got.first != want.key) die("member key or order", want.key);
    if (!want.is_array) {
      check_scalar(got.second, want.scalar, want.key);
      continue;
    }
    if (got.second.kind != jcheck::kArray || got.second.items.size() != want.records.size()) die("records array", want.key);
    for (std::size_t r = 0; r < want.records.size(); ++r) check_record(got.second.items[r], want.records[r], want.key);
  }
}

// The layout the document is written in, rebuilt from the parsed tree.
std::string escaped(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    const char* e = c == '\b' ? "\\b" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r"
                  : c == '"' ? "\\\"" : c == '/' ? "\\/" : c == '\\' ? "\\\\" : nullptr;
    char hex[8];
    if (e == nullptr && c < 0x20) {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      e = hex;
    }
    if (e) out += e; else out.push_back(static_cast<char>(c));
  }
  return out + "\"";
}

// An empty object comes out as "{ }" and an empty array as "[ ]". A number is rewritten from its
// parsed text.
std::string layout(const jcheck::Value& v) {
  std::string out;
  switch (v.kind) {
    case jcheck::kObject:
      out = "{";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        out += (i == 0 ? " " : ", ") + escaped(v.members[i].first) + ": " + layout(v.members[i].second);
      }
      return out + " }";
    case jcheck::kArray:
      out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) out += (i == 0 ? " " : ", ") + layout(v.items[i]);
      return out + " ]";
    case jcheck::kString: return escaped(v.text);
    default: return v.text;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  result_reset();
  Model model;
  // At most 300 operations run, in any order, and the loop stops early when the input runs out.
  for (int op = 0; op < 300 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: set_index(&model, &in); break;
      case 1: begin_record(&model); break;
      case 2: add_field(&model, &in); break;
      case 3: result_end_record(); break;
      case 4: ensure_array(&model); break;
      default: set_status(&model, &in); break;
    }
  }
  std::string text = result_serialize();
  jcheck::Value doc;
  std::string error;
  if (!jcheck::parse(text, &doc, &error)) die("not JSON", error + "\n" + text);
  check_document(doc, model);
  // Building the layout from the parsed tree catches spacing and alternative escapes of the same
  // bytes, which check_document cannot see.
  if (layout(doc) != text) die("layout", text);
  return 0;
}

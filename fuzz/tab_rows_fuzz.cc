// Tab rows: a record per row, the row cut at its line end and split at runs of TABs
// (leading TABs skipped); a row without a field gives nothing, a short row's missing
// fields are empty, fields past the shape's count are dropped. A hook may skip rows
// and replace fields.
#include <unistd.h>

#include <string>
#include <vector>

#include "executor/result_document.h"
#include "fuzz/shape_support.h"
#include "handlers/daemon_client.h"

namespace {

const char* const kNames[kMaxRowFields] = {"name", "size", "done", "speed", "status",
                                           "field five", "six", "seven", "eight", "nine"};

// Skips rows whose first field is "skip"; shows a "-" second field as "none".
bool hook(const char** fields, const void*) {
  if (std::string(fields[0]) == "skip") return false;
  if (std::string(fields[1]) == "-") fields[1] = "none";
  return true;
}

std::vector<std::string> split_row(const std::string& row, int count) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (static_cast<int>(fields.size()) < count) {
    while (i < row.size() && row[i] == '\t') ++i;
    if (i >= row.size()) break;
    std::size_t end = row.find('\t', i);
    if (end == std::string::npos) end = row.size();
    fields.push_back(row.substr(i, end - i));
    i = end;
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int count = 2 + data[0] % (kMaxRowFields - 1);
  bool with_hook = data[0] & 0x80;
  std::string output(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<shapes::Record> want;
  for (const std::string& piece : shapes::pieces_of(output)) {
    std::string row = shapes::as_text(piece);
    std::vector<std::string> fields = split_row(row.substr(0, row.find('\n')), count);
    if (fields.empty()) continue;
    fields.resize(static_cast<std::size_t>(count));
    if (with_hook && fields[0] == "skip") continue;
    if (with_hook && fields[1] == "-") fields[1] = "none";
    shapes::Record record;
    for (int f = 0; f < count; ++f) shapes::store_last(&record, shapes::field_key(kNames[f]), fields[f]);
    want.push_back(record);
  }

  result_reset();
  int fd = shapes::output_fd(output);
  OutputReader reader;
  reader_init(&reader, fd);
  TabRowShape shape{kNames, count, with_hook ? hook : nullptr, nullptr};
  read_tab_rows(&reader, shape);
  close(fd);
  shapes::check_records(want);
  return 0;
}

// Labelled lines: one record, a field per piece that holds a colon, named by the text
// before the first colon, valued by everything after it (cut at the line end when asked).
#include <unistd.h>

#include <string>
#include <vector>

#include "executor/result_document.h"
#include "fuzz/shape_support.h"
#include "handlers/daemon_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool cut_line_end = data[0] & 1;
  std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
  shapes::check_reader(output);

  shapes::Record want;
  for (const std::string& piece : shapes::pieces_of(output)) {
    std::string text = shapes::as_text(piece);
    if (cut_line_end) text = text.substr(0, text.find('\n'));
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    shapes::store_last(&want, shapes::field_key(text.substr(0, colon)), text.substr(colon + 1));
  }

  result_reset();
  int fd = shapes::output_fd(output);
  OutputReader reader;
  reader_init(&reader, fd);
  read_labelled(&reader, cut_line_end);
  close(fd);
  shapes::check_records({want});
  return 0;
}

// The confirmation line (the first piece decides: "OK" when it holds "successful", else
// a fixed failure text or the piece itself) and the download verdict (the last piece
// decides: "OK" when it holds "Download File:").
#include <unistd.h>

#include <string>
#include <vector>

#include "executor/result_document.h"
#include "fuzz/shape_support.h"
#include "handlers/daemon_client.h"

namespace {

// The same bytes are handed to read_confirmation as the fixed failure text in mode 1, so the
// reader and the model agree on it.
const char kFailure[] = "Failed: the daemon refused";
const char kDownloadFailure[] = "Failed to download specified file, please search file again.";

// No pieces gives an empty record with no "_status" field. Otherwise "successful" anywhere in the
// first piece wins. In mode 2 the piece is cut at its first line feed, so "busy\nretry" gives
// "busy".
shapes::Record confirmation(const std::vector<std::string>& pieces, bool fixed_failure, bool cut_line_end) {
  shapes::Record record;
  if (pieces.empty()) return record;
  std::string text = shapes::as_text(pieces.front());
  std::string status = fixed_failure ? kFailure : text;
  if (text.find("successful") != std::string::npos) {
    status = "OK";
  } else if (!fixed_failure && cut_line_end) {
    status = text.substr(0, text.find('\n'));
  }
  record.emplace_back("_status", status);
  return record;
}

// Only the last piece counts, and no pieces at all means the failure text.
shapes::Record verdict(const std::vector<std::string>& pieces) {
  bool downloaded = !pieces.empty() && shapes::as_text(pieces.back()).find("Download File:") != std::string::npos;
  return {{"_status", downloaded ? "OK" : kDownloadFailure}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The low two bits of the first byte choose the mode: 0 plain, 1 fixed failure, 2 cut at the
  // line end, 3 download verdict. The remaining bytes are the daemon's output.
  int mode = data[0] & 3;
  std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> pieces = shapes::pieces_of(output);
  bool fixed_failure = mode == 1;
  bool cut_line_end = mode == 2;

  result_reset();
  int fd = shapes::output_fd(output);
  OutputReader reader;
  reader_init(&reader, fd);
  if (mode == 3) {
    read_download_verdict(&reader);
  } else {
    read_confirmation(&reader, fixed_failure ? kFailure : nullptr, cut_line_end);
  }
  close(fd);
  shapes::check_records({mode == 3 ? verdict(pieces) : confirmation(pieces, fixed_failure, cut_line_end)});
  return 0;
}

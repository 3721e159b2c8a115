// Reading the client's output in pieces and the output shapes that turn it into records.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/base.h"
#include "executor/result_document.h"
#include "handlers/daemon_client.h"

namespace {

// read_download_verdict looks for this text in each piece of the download command's output.
const char kDownloadMarker[] = "Download File:";
const char kDownloadFailure[] = "Failed to download specified file, please search file again.";

// Waits until the output can be read or the reader's deadline has come. False at the
// deadline (the reader is marked timed out).
bool readable_in_time(OutputReader* reader) {
  // A deadline of 0 means no limit, so the read blocks until data comes.
  if (reader->deadline_us == 0) return true;
  for (;;) {
    long long left = reader->deadline_us - base_monotonic_us();
    if (left <= 0) break;
    pollfd wanted = {reader->fd, POLLIN, 0};
    // The poll timeout is in milliseconds. It is rounded up, so 2500 µs left gives 3 ms rather
    // than a 2 ms wait that would wake early. It is capped at one hour so it fits an int.
    int ready = poll(&wanted, 1, static_cast<int>(std::min(left / 1000 + 1, 3600000LL)));
    // A poll error other than EINTR returns true, and read then reports the failure itself. A
    // timeout or EINTR loops back to recheck the deadline.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
  }
  reader->timed_out = true;
  return false;
}

bool refill(OutputReader* reader) {
  if (reader->at_end) return false;
  ssize_t n = -1;
  while (readable_in_time(reader)) {
    n = read(reader->fd, reader->buffer, sizeof reader->buffer);
    if (n >= 0 || errno != EINTR) break;
  }
  // End of output (0), a read error, or a deadline passed (n stays -1) each end the reader for
  // good.
  if (n <= 0) {
    reader->at_end = true;
    return false;
  }
  reader->start = 0;
  reader->end = static_cast<std::size_t>(n);
  return true;
}

// Moves buffered bytes into out, up to and including a newline and at most room bytes.
// Returns how many; line_end tells whether the last was a newline.
std::size_t take_line(OutputReader* reader, char* out, std::size_t room, bool* line_end) {
  const char* from = reader->buffer + reader->start;
  std::size_t available = std::min(reader->end - reader->start, room);
  const void* newline = std::memchr(from, '\n', available);
  std::size_t n = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - from) + 1 : available;
  std::memcpy(out, from, n);
  reader->start += n;
  *line_end = newline != nullptr;
  return n;
}

void cut_at_newline(char* text) {
  char* newline = std::strchr(text, '\n');
  if (newline) *newline = '\0';
}

// Splits a row in place at runs of TABs; returns the number of fields found (at most max).
int split_tabs(char* row, const char** fields, int max) {
  int found = 0;
  char* p = row;
  while (found < max) {
    while (*p == '\t') ++p;
    if (*p == '\0') break;
    fields[found++] = p;
    p = std::strchr(p, '\t');
    if (p == nullptr) break;
    *p++ = '\0';
  }
  return found;
}

void add_row_record(const TabRowShape& shape, const char** fields) {
  result_begin_record();
  for (int i = 0; i < shape.count; ++i) result_add_string(shape.names[i], fields[i]);
  result_end_record();
}

}  // namespace

void reader_init(OutputReader* reader, int fd) {
  reader->fd = fd;
  reader->start = 0;
  reader->end = 0;
  reader->at_end = false;
  reader->deadline_us = 0;
  reader->timed_out = false;
}

bool reader_next(OutputReader* reader, char* piece) {
  std::size_t length = 0;
  bool line_end = false;
  // A piece ends at a newline or at kPieceBuffer - 1 bytes. A longer line comes out as several
  // pieces, and each is handled on its own.
  while (length < kPieceBuffer - 1 && !line_end) {
    if (reader->start == reader->end && !refill(reader)) break;
    length += take_line(reader, piece + length, kPieceBuffer - 1 - length, &line_end);
  }
  piece[length] = '\0';
  // False only when no bytes at all were taken, which is at the end of the output.
  return length > 0;
}

void read_labelled(OutputReader* reader, bool cut_line_end) {
  static char piece[kPieceBuffer];
  result_begin_record();
  while (reader_next(reader, piece)) {
    if (cut_line_end) cut_at_newline(piece);
    char* colon = std::strchr(piece, ':');
    // Lines without a colon are dropped. For "Name: x" the label is "Name" and the value " x",
    // with its leading space kept.
    if (!colon) continue;
    *colon = '\0';
    result_add_string(piece, colon + 1);
  }
  result_end_record();
}

void read_tab_rows(OutputReader* reader, const TabRowShape& shape) {
  static char piece[kPieceBuffer];
  while (reader_next(reader, piece)) {
    cut_at_newline(piece);
    const char* fields[kMaxRowFields];
    int found = split_tabs(piece, fields, shape.count);
    if (found == 0) continue;
    // Short rows are padded with empty strings, so hooks and add_row_record can read every column
    // up to shape.count.
    for (int i = found; i < shape.count; ++i) fields[i] = "";
    // A hook may change fields in place, and it drops the row by returning false.
    if (shape.hook && !shape.hook(fields, shape.context)) continue;
    add_row_record(shape, fields);
  }
}

void read_confirmation(OutputReader* reader, const char* failure_text, bool cut_line_end) {
  static char piece[kPieceBuffer];
  result_begin_record();
  // Only the first piece is read, so a status is taken from the client's first line alone.
  if (reader_next(reader, piece)) {
    const char* status = failure_text ? failure_text : piece;
    // "successful" anywhere in that piece gives "OK". Otherwise the status is failure_text when
    // given, else the piece itself.
    if (std::strstr(piece, "successful")) {
      status = "OK";
    } else if (!failure_text && cut_line_end) {
      cut_at_newline(piece);
    }
    result_add_string("status", status);
  }
  result_end_record();
}

void read_download_verdict(OutputReader* reader) {
  static char piece[kPieceBuffer];
  bool downloaded = false;
  while (reader_next(reader, piece)) downloaded = std::strstr(piece, kDownloadMarker) != nullptr;
  result_begin_record();
  result_add_string("status", downloaded ? "OK" : kDownloadFailure);
  result_end_record();
}

void add_status_ok_record() {
  result_begin_record();
  result_add_string("status", "OK");
  result_end_record();
}

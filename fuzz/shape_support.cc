/*
 * Gives the output shape fuzz targets their shared checks. output_fd puts a byte string behind a
 * rewound memory-file descriptor for the client's OutputReader, pieces_of predicts the pieces that
 * reader should yield, and check_reader compares the two. field_key and store_last build the
 * expected records. check_records parses the serialized result document with jcheck and compares
 * its index-0 records array with those records. Any mismatch ends the process through die, which
 * prints to stderr and aborts.
 */
#include "fuzz/shape_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "executor/result_document.h"
#include "handlers/daemon_client.h"

namespace shapes {

void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "output shape check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Writes in a loop because write may accept fewer bytes than asked. The seek back to 0 lets the
// first read see the first byte.
int output_fd(const std::string& bytes) {
  int fd = memfd_create("client-output", MFD_CLOEXEC);
  if (fd < 0) die("memfd_create", "");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("write", "");
    done += static_cast<std::size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) die("lseek", "");
  return fd;
}

// A piece ends after a line feed or at kPieceBuffer - 1 bytes. With a buffer of 8, "abcdefghij\n"
// would give "abcdefg" and "hij\n".
std::vector<std::string> pieces_of(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t length = 0;
    while (start + length < bytes.size() && length < kPieceBuffer - 1) {
      if (bytes[start + length++] == '\n') break;
    }
    pieces.push_back(bytes.substr(start, length));
    start += length;
  }
  return pieces;
}

// The buffer is static and reused by every call. Each piece must be followed by a NUL, so the
// reader must terminate what it delivers.
void check_reader(const std::string& bytes) {
  static char piece[kPieceBuffer];
  int fd = output_fd(bytes);
  OutputReader reader;
  reader_init(&reader, fd);
  for (const std::string& want : pieces_of(bytes)) {
    if (!reader_next(&reader, piece)) die("reader ended early", "");
    if (std::memcmp(piece, want.data(), want.size()) != 0 || piece[want.size()] != '\0') die("piece differs", want);
  }
  if (reader_next(&reader, piece)) die("reader gave a piece past the end", piece);
  close(fd);
}

std::string as_text(const std::string& piece) { return piece.substr(0, piece.find('\0')); }

// The cut to 1023 comes after the "_" is added, so at most 1022 name bytes remain.
std::string field_key(const std::string& name) {
  std::string key = "_" + as_text(name);
  if (key.size() > 1023) key.resize(1023);
  for (char& c : key) {
    if (c == ' ') c = '_';
  }
  return key;
}

// Drops an earlier member of the same key and appends, so a repeated key moves to the end with its
// newest value.
void store_last(Record* record, const std::string& key, const std::string& value) {
  for (auto it = record->begin(); it != record->end(); ++it) {
    if (it->first == key) {
      record->erase(it);
      break;
    }
  }
  record->emplace_back(key, value);
}

// An empty expectation also passes when qvshdata0 is absent. Fields are compared by position, key
// and text, so order matters, and the kind of a value is not checked.
void check_records(const std::vector<Record>& records) {
  std::string text = result_serialize();
  jcheck::Value doc;
  std::string error;
  if (!jcheck::parse(text, &doc, &error)) die("document is not JSON", error + "\n" + text);
  const jcheck::Value* array = jcheck::member(doc, "qvshdata0");
  if (records.empty() && array == nullptr) return;
  if (array == nullptr || array->kind != jcheck::kArray || array->items.size() != records.size()) {
    die("record count", text);
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    const jcheck::Value& got = array->items[r];
    if (got.members.size() != records[r].size()) die("field count", text);
    for (std::size_t f = 0; f < records[r].size(); ++f) {
      if (got.members[f].first != records[r][f].first || got.members[f].second.text != records[r][f].second) {
        die("field differs", records[r][f].first + "\n" + text);
      }
    }
  }
}

}  // namespace shapes

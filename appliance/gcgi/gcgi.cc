#include "appliance/gcgi/gcgi.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

FILE* gcgiOut = stdout;

namespace {

// One name=value pair, decoded in place inside g_text. A name without "=" has no value.
struct Param {
  const char* key;
  const char* value;
};

char* g_text = nullptr;  // the decoded copy of the query or body the pairs point into
// The parameters sorted by name, the first of repeated names first: a fetch is a binary
// search, so a body of many parameters cannot make the fetches of "c0", "c1", ... quadratic.
Param* g_index = nullptr;
size_t g_index_size = 0;
bool g_parsed = false;

const char kFormType[] = "application/x-www-form-urlencoded";

// CONTENT_LENGTH: decimal digits only, at most kGcgiMaxBody. -1 when invalid.
long parse_content_length(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  size_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + static_cast<size_t>(*p - '0');
    if (value > kGcgiMaxBody) return -1;
  }
  return static_cast<long>(value);
}

bool is_form_type(const char* type) {
  if (type == nullptr) return false;
  size_t n = sizeof kFormType - 1;
  if (strncasecmp(type, kFormType, n) != 0) return false;
  return type[n] == '\0' || type[n] == ';' || type[n] == ' ' || type[n] == '\t';
}

// Reads exactly `size` bytes; false on a read error or an early end of input.
bool read_exactly(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Values are handed out as C strings, so a NUL, raw or encoded, would silently cut one.
bool has_nul(const char* text, size_t size) {
  if (memchr(text, '\0', size) != nullptr) return true;
  for (size_t i = 0; i + 2 < size; ++i) {
    if (text[i] == '%' && text[i + 1] == '0' && text[i + 2] == '0') return true;
  }
  return false;
}

bool key_less(const Param& a, const Param& b) { return strcmp(a.key, b.key) < 0; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding in place: "+" is a blank, "%XX" the byte XX; a "%" not followed by two hex
// digits stays as it is.
void decode_in_place(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    int hi = *in == '%' ? hex_digit(in[1]) : -1;
    int lo = hi >= 0 ? hex_digit(in[2]) : -1;
    if (lo >= 0) {
      *out++ = static_cast<char>(hi * 16 + lo);
      in += 2;
    } else {
      *out++ = *in == '+' ? ' ' : *in;
    }
  }
  *out = '\0';
}

// Splits the text at "&" into name=value pairs (empty pieces are skipped), decodes both sides
// and sorts the pairs by name, keeping the order of repeated names.
int parse_params(const char* text, size_t size) {
  if (has_nul(text, size)) return -1;
  if (size == 0) return 0;  // no parameters: the list stays empty
  size_t pieces = 1;
  for (size_t i = 0; i < size; ++i) pieces += text[i] == '&';
  g_text = static_cast<char*>(malloc(size + 1));
  g_index = static_cast<Param*>(calloc(pieces, sizeof *g_index));
  if (g_text == nullptr || g_index == nullptr) return -1;
  memcpy(g_text, text, size);
  g_text[size] = '\0';
  for (char* piece = g_text; piece != nullptr;) {
    char* next = strchr(piece, '&');
    if (next != nullptr) *next++ = '\0';
    if (*piece != '\0') {
      char* eq = strchr(piece, '=');
      if (eq != nullptr) *eq++ = '\0';
      decode_in_place(piece);
      if (eq != nullptr) decode_in_place(eq);
      g_index[g_index_size++] = Param{piece, eq};
    }
    piece = next;
  }
  std::stable_sort(g_index, g_index + g_index_size, key_less);
  return 0;
}

int parse_body(const char* content_type, const char* content_length, int body_fd) {
  long size = parse_content_length(content_length);
  if (size < 0 || !is_form_type(content_type)) return -1;
  char* body = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (body == nullptr) return -1;
  int rc = read_exactly(body_fd, body, static_cast<size_t>(size)) ? 0 : -1;
  if (rc == 0) rc = parse_params(body, static_cast<size_t>(size));
  free(body);
  return rc;
}

const Param* find_param(const char* field) {
  if (!g_parsed || field == nullptr) return nullptr;
  const Param* end = g_index + g_index_size;
  const Param* at = std::lower_bound(
      static_cast<const Param*>(g_index), end, field,
      [](const Param& p, const char* name) { return strcmp(p.key, name) < 0; });
  if (at == end || strcmp(at->key, field) != 0) return nullptr;
  return at;
}

}  // namespace

int gcgiInitFrom(const char* method, const char* query, const char* content_type,
                 const char* content_length, int body_fd) {
  freeCgi();
  if (method == nullptr) return -1;
  int rc = -1;
  if (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0) {
    rc = parse_params(query ? query : "", query ? strlen(query) : 0);
  } else if (strcmp(method, "POST") == 0) {
    rc = parse_body(content_type, content_length, body_fd);
  }
  g_parsed = rc == 0;
  return rc;
}

int initCgi(void) {
  return gcgiInitFrom(getenv("REQUEST_METHOD"), getenv("QUERY_STRING"), getenv("CONTENT_TYPE"),
                      getenv("CONTENT_LENGTH"), STDIN_FILENO);
}

int gcgiFetchInteger(const char* field, int* ret, int default_value) {
  if (ret == nullptr) return GCGI_FAILED;
  *ret = default_value;
  const Param* p = find_param(field);
  if (p == nullptr) return g_parsed ? GCGI_ABSENT : GCGI_FAILED;
  const char* text = p->value ? p->value : "";
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
    return GCGI_BAD_VALUE;
  }
  *ret = static_cast<int>(value);
  return GCGI_OK;
}

int gcgiFetchString(const char* field, char* ret, int max) {
  if (ret == nullptr || max < 0) return GCGI_FAILED;
  ret[0] = '\0';
  const Param* p = find_param(field);
  if (p == nullptr) return g_parsed ? GCGI_ABSENT : GCGI_FAILED;
  const char* value = p->value ? p->value : "";
  size_t limit = static_cast<size_t>(max);
  size_t length = strnlen(value, limit + 1);
  size_t copied = length > limit ? limit : length;
  memcpy(ret, value, copied);
  ret[copied] = '\0';
  return length > limit ? GCGI_TRUNCATED : GCGI_OK;
}

int gcgiSendContentType(const char* mime_type, const char* name, const char* charset,
                        int last_header) {
  if (mime_type == nullptr) return GCGI_FAILED;
  fprintf(gcgiOut, "Content-Type: %s", mime_type);
  if (name != nullptr) fprintf(gcgiOut, "; name=\"%s\"", name);
  if (charset != nullptr) fprintf(gcgiOut, "; charset=%s", charset);
  fputs(last_header ? "\n\n" : "\n", gcgiOut);
  return ferror(gcgiOut) ? GCGI_FAILED : GCGI_OK;
}

void freeCgi(void) {
  free(g_text);
  g_text = nullptr;
  free(g_index);
  g_index = nullptr;
  g_index_size = 0;
  g_parsed = false;
}

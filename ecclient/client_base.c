/*
 * Reads the client configuration file, computes MD5, names and checks the resident helper's folder
 * and files, marks a daemon as stuck through a file's modification time, and frames and moves the
 * bytes of one exchange with the helper. The configuration reader keeps the last value of each
 * known key in a small table and checks them only after the whole file is read, so the order of
 * lines does not matter. The socket name comes from ec_md5 over host, port and password hash, so
 * every caller with the same configuration finds the same file. _GNU_SOURCE comes first so that
 * <sys/socket.h> declares struct ucred for the peer check.
 */
#define _GNU_SOURCE
#include "ecclient/client_base.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "appliance_paths.h"
#include "base/base.h"

// ---- Configuration file ----

// 1 to `most`, digits only, at most five of them.
static int parse_number(const char* text, size_t size, unsigned most, unsigned* out) {
  uint64_t value = 0;
  // Digits only, 1 to `most`, at most five digits: with most 65535, "0", "65536" and "+4712" all
  // fail.
  if (!base_parse_whole(text, size, 5, 1, most, &value)) return 0;
  *out = (unsigned)value;
  return 1;
}

// Upper-case digits are folded to lower case, so "ABCDEF…" and "abcdef…" give the same stored hash
// and therefore the same resident socket name.
static int parse_hash(const char* text, size_t size, char out[33]) {
  if (size != 32) return 0;
  for (size_t i = 0; i < 32; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    out[i] = c;
  }
  out[32] = '\0';
  return 1;
}

// check_values finds entries by position, so the table's order must stay Host, Port, Password,
// Timeout.
struct config_text {
  const char* key;
  char* value;  // the last value seen, kept (malloc'd) until the end
  size_t size;
};

static void keep_value(struct config_text* keys, size_t count, const char* key, size_t key_size,
                       const char* value, size_t value_size) {
  for (size_t i = 0; i < count; ++i) {
    // Keys match exactly and case-sensitively: a "host=x" line is ignored.
    if (strlen(keys[i].key) != key_size || memcmp(keys[i].key, key, key_size) != 0) continue;
    // Only Host treats an empty value as absent. An empty Timeout= replaces an earlier value with
    // size 0, which check_values reads as unset: "Timeout=9" then "Timeout=" gives 5.
    if (i == 0 && value_size == 0) return;  // an empty Host= keeps the default
    char* copy = malloc(value_size + 1);
    // When the copy cannot be made, the earlier value of the key stays.
    if (copy == NULL) return;
    memcpy(copy, value, value_size);
    copy[value_size] = '\0';
    free(keys[i].value);
    keys[i].value = copy;
    keys[i].size = value_size;
  }
}

static enum ec_config_status check_values(struct config_text* keys, struct ec_client_config* config) {
  if (keys[0].value != NULL) {
    // getline keeps NUL bytes, and the host is used as a C string, so a NUL inside the value is
    // refused; the copy brings its own terminator (size + 1).
    if (keys[0].size > EC_HOST_MAX || memchr(keys[0].value, '\0', keys[0].size) != NULL) return EC_CONFIG_BAD_HOST;
    memcpy(config->host, keys[0].value, keys[0].size + 1);
  }
  // The order of the checks decides which status is reported when several values are bad: host,
  // then timeout, port and password. Port and password have no default and must be present.
  if (keys[3].size > 0 && !parse_number(keys[3].value, keys[3].size, 300, &config->timeout_s)) {
    return EC_CONFIG_BAD_TIMEOUT;
  }
  if (keys[1].value == NULL || !parse_number(keys[1].value, keys[1].size, 65535, &config->port)) {
    return EC_CONFIG_BAD_PORT;
  }
  if (keys[2].value == NULL || !parse_hash(keys[2].value, keys[2].size, config->password_hash)) {
    return EC_CONFIG_BAD_PASSWORD;
  }
  return EC_CONFIG_OK;
}

enum ec_config_status ec_config_read(const char* path, struct ec_client_config* config) {
  // The "e" mode flag opens the file close-on-exec; a file that cannot be opened still leaves the
  // config zeroed.
  FILE* in = fopen(path, "re");
  if (in == NULL) {
    memset(config, 0, sizeof *config);
    return EC_CONFIG_UNREADABLE;
  }
  enum ec_config_status status = ec_config_read_stream(in, config);
  fclose(in);
  return status;
}

enum ec_config_status ec_config_read_stream(FILE* in, struct ec_client_config* config) {
  // The defaults are set before any line is read; a key that is absent or empty keeps them.
  memset(config, 0, sizeof *config);
  strcpy(config->host, "127.0.0.1");
  config->timeout_s = 5;
  struct config_text keys[] = {{"Host", NULL, 0}, {"Port", NULL, 0}, {"Password", NULL, 0}, {"Timeout", NULL, 0}};
  const size_t count = sizeof keys / sizeof keys[0];
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, in)) >= 0) {
    // Only the first '=' splits the line, so a value may itself contain '='.
    const char* eq = memchr(line, '=', (size_t)length);
    if (eq == NULL) continue;
    const char* key = line;
    size_t key_size = (size_t)(eq - line);
    const char* value = eq + 1;
    // The value runs to the end of the line, including its line end; the trim drops it, so CRLF
    // files read the same.
    size_t value_size = (size_t)length - key_size - 1;
    base_trim(&key, &key_size, NULL);
    base_trim(&value, &value_size, NULL);
    keep_value(keys, count, key, key_size, value, value_size);
  }
  free(line);
  enum ec_config_status status = check_values(keys, config);
  // Host is copied into config and the numbers are parsed, so the table's copies can be freed
  // here.
  for (size_t i = 0; i < count; ++i) free(keys[i].value);
  return status;
}

// ---- MD5 ----

static const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
static const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c comes from kShift (4 to 23), never 0 or 32, so neither shift is out of range.
static uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

static void mix(int i, uint32_t b, uint32_t c, uint32_t d, uint32_t* f, int* g) {
  if (i < 16) {
    *f = (b & c) | (~b & d);
    *g = i;
  } else if (i < 32) {
    *f = (d & b) | (~d & c);
    *g = (5 * i + 1) % 16;
  } else if (i < 48) {
    *f = b ^ c ^ d;
    *g = (3 * i + 5) % 16;
  } else {
    *f = c ^ (b | ~d);
    *g = (7 * i) % 16;
  }
}

static void md5_block(uint32_t state[4], const unsigned char* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = (uint32_t)p[4 * i] | (uint32_t)p[4 * i + 1] << 8 | (uint32_t)p[4 * i + 2] << 16 |
           (uint32_t)p[4 * i + 3] << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Each step rotates the four registers: d, c and b move down one place and b takes the new
  // value.
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    mix(i, b, c, d, &f, &g);
    uint32_t next = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added into the running state rather than replacing it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void ec_md5(const void* data, size_t size, unsigned char digest[16]) {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const unsigned char* bytes = data;
  // Only whole 64-byte blocks are hashed straight from the input; the remaining 0 to 63 bytes go
  // into the tail.
  size_t whole = size - size % 64;
  for (size_t off = 0; off < whole; off += 64) md5_block(state, bytes + off);
  // The tail, the 0x80 marker and the length in bits fill one or two last blocks.
  unsigned char tail[128] = {0};
  size_t rest = size - whole;
  memcpy(tail, bytes + whole, rest);
  tail[rest] = 0x80;
  // Example: a 55-byte tail puts the marker at 55 and the length at 56–63, which is one block; a
  // 56-byte tail leaves no room for the eight length bytes, so there are two blocks and the length
  // goes at 120–127.
  size_t tail_size = rest < 56 ? 64 : 128;
  uint64_t bits = (uint64_t)size * 8;
  // The message length in bits, least significant byte first.
  for (int i = 0; i < 8; ++i) tail[tail_size - 8 + (size_t)i] = (unsigned char)(bits >> (8 * i));
  for (size_t off = 0; off < tail_size; off += 64) md5_block(state, tail + off);
  for (int i = 0; i < 16; ++i) digest[i] = (unsigned char)(state[i / 4] >> (8 * (i % 4)));
}

// ---- The resident helper's socket ----

int ec_daemon_stuck(const char* path) {
  struct stat st;
  struct timespec now;
  // lstat does not follow a symlink, so only a regular file owned by this user counts as a mark.
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return 0;
  }
  // Milliseconds until the mark's end (mtime minus now). Example: a mark made with timeout 5
  // leaves about 5000, so the daemon counts as stuck; a mark 400 s ahead is above 300000 and is
  // ignored.
  int64_t left_ms = ((int64_t)st.st_mtim.tv_sec - now.tv_sec) * 1000 + (st.st_mtim.tv_nsec - now.tv_nsec) / 1000000;
  return left_ms > 0 && left_ms <= 300 * 1000;  // a longer one is no mark of ours (the clock was set back)
}

void ec_mark_stuck(const char* path, unsigned timeout_s) {
  // O_NOFOLLOW refuses a symlink at the path, and O_NONBLOCK keeps the open from waiting when the
  // path is a FIFO.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  struct timespec until[2];
  if (fd < 0) return;
  clock_gettime(CLOCK_REALTIME, &until[0]);
  // Both the access and modification times are set to now plus the timeout; ec_daemon_stuck reads
  // the modification time.
  until[0].tv_sec += (time_t)timeout_s;
  until[1] = until[0];
  futimens(fd, until);
  close(fd);
}

int ec_resident_folder(char* out, size_t size) {
  int n = snprintf(out, size, "%s%u", kResidentDirPrefix, (unsigned)geteuid());
  // snprintf returns the full length it needed, so a result of `size` or more means the text was
  // cut and -1 is returned.
  return n > 0 && (size_t)n < size ? 0 : -1;
}

int ec_resident_folder_is_private(const char* folder) {
  struct stat st;
  // (mode & 077) == 0 means no group or other permission bits; lstat makes a symlink to a folder
  // fail.
  return lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int ec_resident_file(const char* folder, const char* host, unsigned port, const char* password_hash,
                     const char* suffix, char* out, size_t size) {
  char name[EC_HOST_MAX + 64];
  // The longest name is 255 host bytes, five port digits, 32 hash characters and two line ends,
  // which fits in the buffer.
  int n = snprintf(name, sizeof name, "%s\n%u\n%s", host, port, password_hash);
  if (n < 0 || (size_t)n >= sizeof name) return -1;
  unsigned char digest[16];
  ec_md5(name, (size_t)n, digest);
  static const char digits[] = "0123456789abcdef";
  char key[17];
  // The first 8 digest bytes become 16 hex digits, so the path is folder + "/" + 16 + suffix.
  for (int i = 0; i < 8; ++i) {
    key[2 * i] = digits[digest[i] >> 4];
    key[2 * i + 1] = digits[digest[i] & 0xF];
  }
  key[16] = '\0';
  n = snprintf(out, size, "%s/%s%s", folder, key, suffix);
  return n > 0 && (size_t)n < size ? 0 : -1;
}

// ---- The exchange with the helper ----

static char* put_u32(char* at, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = (char)(value >> shift);
  return at;
}

static char* put_text(char* at, const char* text, size_t size) {
  at = put_u32(at, (uint32_t)size);
  memcpy(at, text, size);
  return at + size;
}

static uint32_t get_u32(const char* at) {
  const unsigned char* b = (const unsigned char*)at;
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

size_t ec_request_size(size_t host_size, size_t hash_size, size_t command_size) {
  if (host_size > EC_FIELD_MAX || hash_size > EC_FIELD_MAX || command_size > EC_FIELD_MAX) return 0;
  // Four u32 (the deadline's two halves, the timeout, the port) and three length prefixes.
  // Example: host 9, hash 32, command 4 gives 16 + 12 + 45 = 73. Since even empty texts give 28, a
  // result of 0 always means too long.
  return 4 * 4 + 3 * 4 + host_size + hash_size + command_size;
}

void ec_request_encode(char* out, int64_t deadline_ms, unsigned timeout_s, unsigned port, const char* host,
                       size_t host_size, const char* hash, size_t hash_size, const char* command,
                       size_t command_size) {
  out = put_u32(out, (uint32_t)((uint64_t)deadline_ms >> 32));
  out = put_u32(out, (uint32_t)deadline_ms);
  out = put_u32(out, timeout_s);
  out = put_u32(out, port);
  out = put_text(out, host, host_size);
  out = put_text(out, hash, hash_size);
  put_text(out, command, command_size);
}

// The text at *at (its length, then its bytes), if it fits before `end`; moves *at past it.
static int take_text(const char** at, const char* end, const char** text, size_t* size) {
  if (end - *at < 4) return 0;
  uint32_t length = get_u32(*at);
  *at += 4;
  // end - *at is already known to be at least 0 here, so the size_t comparison cannot wrap.
  if (length > EC_FIELD_MAX || (size_t)(end - *at) < length) return 0;
  *text = *at;
  *size = length;
  *at += length;
  return 1;
}

int ec_answer_decode(const char* payload, size_t size, int* exit_code, const char** out, size_t* out_size,
                     const char** err, size_t* err_size) {
  const char* end = payload + size;
  // An exit code above 255 is refused before either text is read.
  if (size < 4 || get_u32(payload) > 255) return 0;
  *exit_code = (int)get_u32(payload);
  const char* at = payload + 4;
  // at == end rejects any bytes after the error text.
  return take_text(&at, end, out, out_size) && take_text(&at, end, err, err_size) && at == end;
}

// ---- Bounded socket I/O ----

static int wait_until(int fd, short events, int64_t deadline_ms) {
  for (;;) {
    // The remaining time is worked out again on every pass, so retries after EINTR never stretch
    // past the deadline.
    int64_t left = deadline_ms - base_monotonic_ms();
    if (left <= 0) return 0;
    struct pollfd p = {fd, events, 0};
    // Each poll waits at most 60 s, so the wait fits in poll's int argument.
    int rc = poll(&p, 1, (int)(left > 60000 ? 60000 : left));
    // Any event, including hang-up or error, returns 1; the next send or recv then reports the
    // failure.
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return 0;
  }
}

int ec_write_all_until(int fd, const void* data, size_t size, int64_t deadline_ms) {
  const char* bytes = data;
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT keeps even a
    // blocking socket from waiting past the deadline.
    ssize_t n = send(fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += (size_t)n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_until(fd, POLLOUT, deadline_ms)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

int ec_read_exact_until(int fd, void* out, size_t size, int64_t deadline_ms) {
  char* bytes = out;
  size_t done = 0;
  while (done < size) {
    ssize_t n = recv(fd, bytes + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += (size_t)n;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return 0;
    } else if (!wait_until(fd, POLLIN, deadline_ms)) {
      return 0;
    }
  }
  return 1;
}

int ec_peer_is_own_user(int fd) {
  struct ucred cred;
  socklen_t size = sizeof cred;
  // SO_PEERCRED gives the credentials the peer had when the connection was made.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred &&
         cred.uid == geteuid();
}

int ec_helper_connect(const char* socket_path) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  size_t length = strlen(socket_path);
  // The path needs room for its terminating NUL inside sun_path; a longer path gets -1 before any
  // socket is made.
  if (length >= sizeof address.sun_path) return -1;
  memcpy(address.sun_path, socket_path, length);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A connection whose peer runs as another user is closed at once, so nothing is sent to it.
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0 || !ec_peer_is_own_user(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

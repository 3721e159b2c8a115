#include "appliance/login/users_file.h"

#include <crypt.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/base.h"

namespace {

// A line longer than this is not a valid entry.
constexpr size_t kMaxLine = 512;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

// Compares two texts without stopping at the first difference.
bool same_text(const char* a, const char* b) {
  size_t la = strlen(a);
  size_t lb = strlen(b);
  unsigned char diff = la == lb ? 0 : 1;
  size_t n = la < lb ? la : lb;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// 1 when the password hashes to `hash`, else 0.
int hash_matches(const char* hash, const char* password) {
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* got = crypt_r(password, hash, &data);
  if (got == nullptr || got[0] == '*') return 0;
  return same_text(got, hash) ? 1 : 0;
}

// Splits "name:hash\n" in place; the hash, or nullptr when the line is not for `name`.
char* hash_for(char* line, const char* name) {
  line[strcspn(line, "\n")] = '\0';
  char* colon = strchr(line, ':');
  if (colon == nullptr) return nullptr;
  *colon = '\0';
  return strcmp(line, name) == 0 ? colon + 1 : nullptr;
}

// Reads the whole file; an absent file reads as empty. 0 on success.
int read_lines(const char* path, std::string* text) {
  FILE* in = fopen(path, "re");
  if (in == nullptr) return errno == ENOENT ? 0 : -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) text->append(buf, n);
  int rc = ferror(in) ? -1 : 0;
  fclose(in);
  return rc;
}

// The file's text with the line of `name` dropped.
std::string without_user(const std::string& text, const char* name) {
  std::string kept;
  std::string prefix = std::string(name) + ":";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) != 0) kept += line;
    start = end;
  }
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  return kept;
}

// A fresh yescrypt hash of `password` into `out`. 0 on success.
int make_hash(const char* password, std::string* out) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return -1;
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* hash = crypt_r(password, salt, &data);
  if (hash == nullptr || hash[0] == '*') return -1;
  *out = hash;
  return 0;
}

// Replaces the file at `path` with `text` through a temporary file beside it.
int replace_file(const char* path, const std::string& text) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fchmod(fd, 0600) == 0 && base::write_all(fd, text) == 0 && fsync(fd) == 0 ? 0 : -1;
  if (close(fd) != 0) rc = -1;
  if (rc == 0 && rename(temp.c_str(), path) != 0) rc = -1;
  if (rc != 0) unlink(temp.c_str());
  return rc;
}

}  // namespace

bool user_name_valid(const char* name) {
  size_t n = strlen(name);
  if (n == 0 || n > kMaxUserName) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!name_char(name[i])) return false;
  }
  return true;
}

int users_check(const char* path, const char* name, const char* password) {
  FILE* in = fopen(path, "re");
  if (in == nullptr) return -1;
  char line[kMaxLine];
  int found = 0;
  int match = 0;
  while (!found && fgets(line, sizeof line, in) != nullptr) {
    const char* hash = hash_for(line, name);
    if (hash != nullptr) {
      found = 1;
      match = hash_matches(hash, password);
    }
  }
  fclose(in);
  std::string unused;
  if (!found) make_hash(password, &unused);
  return match;
}

int users_set(const char* path, const char* name, const char* password) {
  if (!user_name_valid(name) || strlen(password) > kMaxPassword) return -1;
  std::string text;
  std::string hash;
  if (read_lines(path, &text) != 0 || make_hash(password, &hash) != 0) return -1;
  std::string updated = without_user(text, name) + name + ":" + hash + "\n";
  return replace_file(path, updated);
}

// The demo users file: one line per user, "<name>:<crypt(3) hash>", hashes made with yescrypt.
#pragma once

#include <stddef.h>

// Longest user name and password accepted anywhere.
inline constexpr size_t kMaxUserName = 32;
inline constexpr size_t kMaxPassword = 256;

// A user name is 1 to kMaxUserName characters from [A-Za-z0-9._-].
bool user_name_valid(const char* name);

// 1 when `name` is in the users file at `path` with a hash that `password` matches,
// 0 when the name is unknown or the password is wrong, -1 when the file cannot be read.
// An unknown name still costs one hash computation, so the answer's timing tells nothing.
int users_check(const char* path, const char* name, const char* password);

// Adds `name` to the users file with a fresh yescrypt hash of `password`, or replaces its line.
// The file is rewritten through a temporary file and a rename, mode 0600. 0 on success, -1 on error.
int users_set(const char* path, const char* name, const char* password);

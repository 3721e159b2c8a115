// The base of the daemon client, written in C so that the quick front links no C++ runtime:
// the client configuration file, MD5, the resident helper's socket name, and the one
// exchange with the helper (connecting with the peer check, the frames, the verdict byte and
// its grace) that the front, the client and the helper all use.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EC_HOST_MAX = 255 };
// The largest frame (a u32 big-endian length and the bytes) of the exchange with the helper,
// and the largest text field in one.
enum { EC_FRAME_MAX = 40 * 1024 * 1024, EC_FIELD_MAX = 16 * 1024 * 1024 };

struct ec_client_config {
  char host[EC_HOST_MAX + 1];
  unsigned port;
  char password_hash[33];  // 32 lowercase hex characters (MD5 of the password)
  unsigned timeout_s;      // Timeout=: longest wait for the daemon, 1-300 seconds, default 5
};

enum ec_config_status {
  EC_CONFIG_OK = 0,
  EC_CONFIG_UNREADABLE,
  EC_CONFIG_BAD_HOST,      // longer than EC_HOST_MAX, or holding a NUL byte
  EC_CONFIG_BAD_TIMEOUT,
  EC_CONFIG_BAD_PORT,
  EC_CONFIG_BAD_PASSWORD,
};

// Reads the Host=, Port=, Password= and Timeout= lines (blanks around keys and values are
// ignored, other lines too; the last of a key counts; an empty Host= keeps 127.0.0.1).
enum ec_config_status ec_config_read(const char* path, struct ec_client_config* config);
enum ec_config_status ec_config_read_stream(FILE* in, struct ec_client_config* config);

void ec_md5(const void* data, size_t size, unsigned char digest[16]);

// The resident helper's folder for the effective user, and whether it is a folder of that
// user with mode 0700 (the socket in any other place is not trusted).
int ec_resident_folder(char* out, size_t size);  // 0, or -1 when it does not fit
int ec_resident_folder_is_private(const char* folder);
// "<folder>/<16 hex digits naming the daemon><suffix>"; 0, or -1 when it does not fit.
int ec_resident_file(const char* folder, const char* host, unsigned port, const char* password_hash,
                     const char* suffix, char* out, size_t size);

// A daemon that did not answer in time: the run that saw it marks the file
// "<folder>/<daemon>.stuck" (ec_resident_file) with its own timeout; until that has passed
// again every run for that daemon fails at once with the same line instead of waiting its own
// turn, and the first run after it asks the daemon again. A run that got an answer (or found
// the daemon not running) removes the mark. The mark is the file's modification time, set to
// the moment it ends.
// ec_daemon_stuck: 1 while a regular file of this user there is marked and not yet ended.
int ec_daemon_stuck(const char* path);
void ec_mark_stuck(const char* path, unsigned timeout_s);

// The exchange with the helper. All numbers are big-endian u32; a text is its length and bytes.
// Request: the deadline (two u32, high first), the timeout, the port, then host, password hash
// and command. ec_request_size is 0 when a text is longer than EC_FIELD_MAX; `out` must hold
// that many bytes.
size_t ec_request_size(size_t host_size, size_t hash_size, size_t command_size);
void ec_request_encode(char* out, int64_t deadline_ms, unsigned timeout_s, unsigned port, const char* host,
                       size_t host_size, const char* hash, size_t hash_size, const char* command,
                       size_t command_size);
// Answer: the exit code (at most 255), standard output, standard error, nothing after. 1 when the
// payload is exactly that; `out` and `err` then point into it.
int ec_answer_decode(const char* payload, size_t size, int* exit_code, const char** out, size_t* out_size,
                     const char** err, size_t* err_size);

// The helper's first byte of an answer: it starts on the command (the answer frame follows),
// the command waited its whole time behind others (a timeout), or it is not the helper for
// this configuration. A caller waits for it until the request's deadline and this grace.
enum { EC_VERDICT_SERVED = 'S', EC_VERDICT_EXPIRED = 'X', EC_VERDICT_OTHER = 'R' };
enum { EC_FIRST_BYTE_GRACE_MS = 1000 };

// Whether the process at the other end of a unix socket runs as this effective user: the
// helper serves only its own user, and a caller trusts only its own user's helper.
int ec_peer_is_own_user(int fd);
// A connection to the helper's socket at this path whose other end is this user's; -1 when
// there is none.
int ec_helper_connect(const char* socket_path);

// Whole writes and reads on a non-blocking-capable socket, giving up at the deadline
// (CLOCK_MONOTONIC milliseconds). 1 done, 0 failed (closed, error or deadline).
int ec_write_all_until(int fd, const void* data, size_t size, int64_t deadline_ms);
int ec_read_exact_until(int fd, void* out, size_t size, int64_t deadline_ms);

#ifdef __cplusplus
}
#endif

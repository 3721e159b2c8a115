// The small system helpers that every program of ours shares, C and C++ alike: full writes,
// the monotonic clock, the doubling back-off, descriptors inherited from the caller, the
// cores a process may use, and ASCII text. Nothing here allocates, and every function is safe
// to call after fork().
#ifndef BASE_BASE_H
#define BASE_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- I/O ----

// Writes all of `data` to fd, going on after partial writes and interruptions.
// 0, or -1 (errno set; a write of nothing counts as a failure) when the rest cannot be written.
int base_write_all(int fd, const void* data, size_t size);

// ---- Clock ----

// CLOCK_MONOTONIC now, in microseconds / milliseconds.
int64_t base_monotonic_us(void);
int64_t base_monotonic_ms(void);

// Sleeps `us` microseconds (nothing for 0 or less), resuming after interruptions.
void base_pause_us(int64_t us);

// ---- Doubling back-off ----

// Pauses between retries: the first is `first_us`, each next one twice the last, at most
// `longest_us`.
struct base_backoff {
  int64_t next_us;
  int64_t longest_us;
};

void base_backoff_start(struct base_backoff* backoff, int64_t first_us, int64_t longest_us);
// The pause to take now; the one after it doubles.
int64_t base_backoff_next(struct base_backoff* backoff);
// Takes the next pause, cut short to `left_us` (the time left before a deadline).
void base_backoff_wait(struct base_backoff* backoff, int64_t left_us);

// ---- Descriptors ----

// Marks every descriptor from `lowest` up close-on-exec, so that none reaches a program
// started later. Descriptors the caller left open are found even on kernels without
// close_range (through /proc/self/fd).
void base_cloexec_from(int lowest);
// Closes every descriptor from `lowest` up.
void base_close_from(int lowest);

// ---- Cores ----

// The programs of one request (gateway, launcher, executor, a client run) are short and hand
// work to each other in turn. On one core each hands over to the next by a plain switch; spread
// over several, a program's start or an answer often wakes an idle core first, which costs more
// than the work (about a tenth of a refresh with no downloads, on two cores).
// base_keep_to_this_core() keeps the calling process, and every program it starts from then on,
// to the core it is running on. base_allow_every_core() gives the calling process the cores of
// the system's first process again, for a program that outlives the request (the resident
// helper, a daemon started by the service switch). Both are hints: a failure leaves the cores
// as they were.
void base_keep_to_this_core(void);
void base_allow_every_core(void);

// ---- ASCII text ----

// The blanks that base_trim takes off when given no set of its own.
#define BASE_BLANKS " \t\r\n"

// Turns A-Z into a-z in place; every other byte stays (no locale is consulted).
void base_ascii_lower(char* text, size_t size);
// Narrows [*text, *text + *size) to leave out the leading and trailing bytes found in
// `blanks` (BASE_BLANKS when NULL).
void base_trim(const char** text, size_t* size, const char* blanks);
// A whole decimal number written as 1 to `most_digits` (at most 19) ASCII digits and
// nothing else, from `min` to `max`: 1 with the value in *value, else 0 and *value untouched.
int base_parse_whole(const char* text, size_t size, size_t most_digits, uint64_t min, uint64_t max,
                     uint64_t* value);

#ifdef __cplusplus
}  // extern "C"

#include <string>

namespace base {

inline std::string lower(std::string text) {
  base_ascii_lower(&text[0], text.size());
  return text;
}

inline std::string trim(const std::string& text, const char* blanks = BASE_BLANKS) {
  const char* start = text.data();
  size_t size = text.size();
  base_trim(&start, &size, blanks);
  return std::string(start, size);
}

inline int write_all(int fd, const std::string& text) { return base_write_all(fd, text.data(), text.size()); }

}  // namespace base
#endif

#endif  // BASE_BASE_H

// The memcpy that the programs linked against musl use in place of musl's: every size up to
// past the `rep movsb` threshold, every alignment of source and destination modulo 16, must
// copy exactly the bytes asked and touch nothing around them. Linked as the programs are
// (--wrap=memcpy); the pointer is volatile so that the compiler calls it for each case.
#include <stdio.h>
#include <string.h>

static void *(*volatile copy)(void *, const void *, size_t) = memcpy;

enum { kGuard = 64, kMaxSize = 4200 };
static unsigned char source[kMaxSize + 2 * kGuard];
static unsigned char target[kMaxSize + 2 * kGuard];

int main(void) {
  static const size_t sizes[] = {0,  1,  2,  3,  4,  5,  7,  8,   9,   15,   16,   17,   31,   32,
                                 33, 47, 48, 63, 64, 65, 95, 96, 127, 128, 255, 1000, 2047, 2048,
                                 2049, 4095, 4096, 4097, kMaxSize};
  int failures = 0;
  for (size_t i = 0; i < sizeof source; ++i) source[i] = (unsigned char)(i * 7 + 3);
  for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    size_t n = sizes[k];
    for (size_t from = 0; from < 16; ++from) {
      for (size_t to = 0; to < 16; ++to) {
        memset(target, 0xEE, sizeof target);
        void *returned = copy(target + kGuard + to, source + kGuard + from, n);
        int wrong = returned != target + kGuard + to ||
                    memcmp(target + kGuard + to, source + kGuard + from, n) != 0;
        for (size_t i = 0; i < sizeof target && !wrong; ++i) {
          int inside = i >= kGuard + to && i < kGuard + to + n;
          if (!inside && target[i] != 0xEE) wrong = 1;
        }
        if (wrong && failures++ < 10) {
          fprintf(stderr, "memcpy of %zu bytes from offset %zu to offset %zu is wrong\n", n, from, to);
        }
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

/*
 * Builds session tokens from the kernel's random source by taking bytes in blocks of 128 and
 * mapping each byte below kUnbiasedLimit onto the alphabet while skipping the rest. fill_random
 * retries interrupted calls and gathers short reads until a block is full.
 */
#include "appliance/login/token.h"

#include <errno.h>
#include <sys/random.h>
#include <sys/types.h>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;  // 62
// Bytes at or above this value are dropped, so every character is equally likely.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabetSize;  // 248

int fill_random(unsigned char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(buf + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int make_token(char out[kTokenLength + 1]) {
  size_t filled = 0;
  unsigned char buf[128];
  while (filled < kTokenLength) {
    if (fill_random(buf, sizeof buf) != 0) return -1;
    for (size_t i = 0; i < sizeof buf && filled < kTokenLength; ++i) {
      // For example, byte 200 gives kAlphabet[200 % 62], which is kAlphabet[14] or 'O'. Byte 250
      // is skipped and the next byte is tried.
      if (buf[i] < kUnbiasedLimit) out[filled++] = kAlphabet[buf[i] % kAlphabetSize];
    }
  }
  out[kTokenLength] = '\0';
  return 0;
}

// memcpy for the programs linked against musl. musl's x86-64 memcpy moves every copy of 8
// bytes or more with `rep movsq`, whose start-up costs more than the copy itself for the short
// copies that make most of our programs' copying (the executor appends a few dozen bytes at a
// time to build a listing's document: a thousand downloads made 2.7 ms of `rep movsq`).
// Here copies up to 64 bytes are two to four overlapping unaligned loads and stores, larger
// ones 32 bytes a turn, and from 2 KB on `rep movsb`, which the processors that have ERMS
// run at full speed.
//
// The programs are linked with --wrap=memcpy, which sends every call of memcpy here (musl's
// own stays for its memmove, which shares its code). Built with -fno-builtin and without
// loop-to-call rewriting, so that the compiler does not turn these loops back into calls.
#if defined(__x86_64__)
#include <stddef.h>
#include <stdint.h>

typedef uint64_t u64 __attribute__((__may_alias__, __aligned__(1)));
typedef uint32_t u32 __attribute__((__may_alias__, __aligned__(1)));
typedef uint16_t u16 __attribute__((__may_alias__, __aligned__(1)));
typedef long long v16 __attribute__((__vector_size__(16), __may_alias__, __aligned__(1)));

void *__wrap_memcpy(void *restrict dest, const void *restrict src, size_t n) {
  unsigned char *d = dest;
  const unsigned char *s = src;
  if (n <= 16) {
    if (n >= 8) {
      u64 head = *(const u64 *)s, tail = *(const u64 *)(s + n - 8);
      *(u64 *)d = head;
      *(u64 *)(d + n - 8) = tail;
    } else if (n >= 4) {
      u32 head = *(const u32 *)s, tail = *(const u32 *)(s + n - 4);
      *(u32 *)d = head;
      *(u32 *)(d + n - 4) = tail;
    } else if (n >= 2) {
      u16 head = *(const u16 *)s, tail = *(const u16 *)(s + n - 2);
      *(u16 *)d = head;
      *(u16 *)(d + n - 2) = tail;
    } else if (n == 1) {
      *d = *s;
    }
    return dest;
  }
  if (n <= 32) {
    v16 head = *(const v16 *)s, tail = *(const v16 *)(s + n - 16);
    *(v16 *)d = head;
    *(v16 *)(d + n - 16) = tail;
    return dest;
  }
  if (n <= 64) {
    v16 a = *(const v16 *)s, b = *(const v16 *)(s + 16);
    v16 c = *(const v16 *)(s + n - 32), e = *(const v16 *)(s + n - 16);
    *(v16 *)d = a;
    *(v16 *)(d + 16) = b;
    *(v16 *)(d + n - 32) = c;
    *(v16 *)(d + n - 16) = e;
    return dest;
  }
  if (n < 2048) {
    for (size_t i = 0; i + 32 <= n; i += 32) {
      v16 a = *(const v16 *)(s + i), b = *(const v16 *)(s + i + 16);
      *(v16 *)(d + i) = a;
      *(v16 *)(d + i + 16) = b;
    }
    // The last 32 bytes, over what the loop copied already when n is not a multiple of 32.
    v16 c = *(const v16 *)(s + n - 32), e = *(const v16 *)(s + n - 16);
    *(v16 *)(d + n - 32) = c;
    *(v16 *)(d + n - 16) = e;
    return dest;
  }
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return dest;
}
#endif

// What Debian's static archives built against glibc (the C++ runtime, the unwinder, json-c,
// SQLite) call that musl does not provide under the same name, for the programs that are
// linked against musl (cmake/musl.cmake). Each entry does what glibc's does, checks
// included; none is a silent stand-in. Locale internals (__newlocale, __uselocale,
// __nl_langinfo_l, ...) are deliberately absent: the C++ library's locale code reads glibc's
// private locale structure, so a program that pulls it in must fail to link (the linker
// script MUSL_LOCALE_GUARD of cmake/musl.cmake asserts that none of that code is linked).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

// Tells the C++ runtime whether it may skip atomic operations. Always "not single-threaded":
// reference counts stay atomic, which is correct whatever the program does.
char __libc_single_threaded = 0;

// Random bits for the C++ runtime (std::random_device). Like glibc's, it never fails: it
// waits for the kernel's pool and ends the process if the kernel cannot give any.
uint32_t arc4random(void) {
  uint32_t value;
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom((char *)&value + got, sizeof value - got, 0);
    if (n > 0) {
      got += (size_t)n;
    } else if (n < 0 && errno != EINTR) {
      abort();
    }
  }
  return value;
}

// The unwinder (exceptions) asks which loaded object holds a code address and where that
// object's unwind table header (PT_GNU_EH_FRAME, present with --eh-frame-hdr) lies. The
// layout is glibc's struct dl_find_object.
struct dl_find_object {
  unsigned long long dlfo_flags;
  void *dlfo_map_start;
  void *dlfo_map_end;
  void *dlfo_link_map;
  void *dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

struct object_search {
  uintptr_t pc;
  struct dl_find_object *result;
};

static int search_object(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct object_search *search = data;
  uintptr_t low = UINTPTR_MAX, high = 0;
  void *eh_frame = NULL;
  int holds_pc = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) *phdr = &info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + phdr->p_vaddr;
    if (phdr->p_type == PT_LOAD) {
      if (start < low) low = start;
      if (start + phdr->p_memsz > high) high = start + phdr->p_memsz;
      if (search->pc >= start && search->pc - start < phdr->p_memsz) holds_pc = 1;
    } else if (phdr->p_type == PT_GNU_EH_FRAME) {
      eh_frame = (void *)start;
    }
  }
  if (!holds_pc) return 0;
  search->result->dlfo_flags = 0;
  search->result->dlfo_map_start = (void *)low;
  search->result->dlfo_map_end = (void *)high;
  search->result->dlfo_link_map = NULL;
  search->result->dlfo_eh_frame = eh_frame;
  return 1;
}

// 0 and the object's bounds when a loaded object holds `pc`; -1 when none does.
int _dl_find_object(void *pc, struct dl_find_object *result) {
  struct object_search search = {(uintptr_t)pc, result};
  return dl_iterate_phdr(search_object, &search) ? 0 : -1;
}

// ---- Checked calls of code built with _FORTIFY_SOURCE (json-c, SQLite) ----
// The compiler passes the size of the destination it knows; like glibc, a call that would
// write past it ends the process instead of writing.

static _Noreturn void overflow_detected(void) {
  static const char message[] = "*** buffer overflow detected ***: terminated\n";
  (void)write(STDERR_FILENO, message, sizeof message - 1);
  abort();
}

void *__memcpy_chk(void *dest, const void *src, size_t len, size_t dest_size) {
  if (len > dest_size) overflow_detected();
  return memcpy(dest, src, len);
}

void *__memmove_chk(void *dest, const void *src, size_t len, size_t dest_size) {
  if (len > dest_size) overflow_detected();
  return memmove(dest, src, len);
}

void *__memset_chk(void *dest, int c, size_t len, size_t dest_size) {
  if (len > dest_size) overflow_detected();
  return memset(dest, c, len);
}

char *__strcpy_chk(char *dest, const char *src, size_t dest_size) {
  if (strlen(src) >= dest_size) overflow_detected();
  return strcpy(dest, src);
}

char *__strcat_chk(char *dest, const char *src, size_t dest_size) {
  size_t used = strnlen(dest, dest_size);
  if (used == dest_size || strlen(src) >= dest_size - used) overflow_detected();
  return strcat(dest, src);
}

// At fortify level 2 glibc refuses %n in a format that could have been written to. This
// refuses it in every format (no caller of ours uses %n): the same, or stricter.
static void refuse_count_conversion(int flag, const char *format) {
  if (flag <= 0) return;
  for (const char *p = strchr(format, '%'); p != NULL; p = strchr(p, '%')) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    p += strspn(p, "0123456789.*-+ #'$hljztLq");
    if (*p == 'n') {
      static const char message[] = "*** %n in a checked format ***: terminated\n";
      (void)write(STDERR_FILENO, message, sizeof message - 1);
      abort();
    }
  }
}

int __vsnprintf_chk(char *s, size_t max_len, int flag, size_t s_size, const char *format,
                    va_list args) {
  if (max_len > s_size) overflow_detected();
  refuse_count_conversion(flag, format);
  return vsnprintf(s, max_len, format, args);
}

int __snprintf_chk(char *s, size_t max_len, int flag, size_t s_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = __vsnprintf_chk(s, max_len, flag, s_size, format, args);
  va_end(args);
  return n;
}

int __vsprintf_chk(char *s, int flag, size_t s_size, const char *format, va_list args) {
  refuse_count_conversion(flag, format);
  if (s_size == 0) overflow_detected();
  // A size the compiler did not know comes as (size_t)-1; musl's vsnprintf refuses any bound
  // over INT_MAX (EOVERFLOW, nothing written), so such a call is the plain vsprintf it stands for.
  if (s_size > INT_MAX) return vsprintf(s, format, args);
  int n = vsnprintf(s, s_size, format, args);
  if (n >= 0 && (size_t)n >= s_size) overflow_detected();
  return n;
}

int __sprintf_chk(char *s, int flag, size_t s_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = __vsprintf_chk(s, flag, s_size, format, args);
  va_end(args);
  return n;
}

int __vasprintf_chk(char **result, int flag, const char *format, va_list args) {
  refuse_count_conversion(flag, format);
  return vasprintf(result, format, args);
}

int __vfprintf_chk(FILE *stream, int flag, const char *format, va_list args) {
  refuse_count_conversion(flag, format);
  return vfprintf(stream, format, args);
}

int __fprintf_chk(FILE *stream, int flag, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = __vfprintf_chk(stream, flag, format, args);
  va_end(args);
  return n;
}

int __printf_chk(int flag, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = __vfprintf_chk(stdout, flag, format, args);
  va_end(args);
  return n;
}

// ---- Large-file names ----
// glibc's name for fcntl with 64-bit offsets in struct flock (SQLite's file locks). On
// x86-64 and the other 64-bit targets both libraries' struct flock and commands are the
// kernel's, and musl's fcntl always takes 64-bit offsets. The third argument is read as
// musl's fcntl reads it.
int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  unsigned long arg = va_arg(args, unsigned long);
  va_end(args);
  return fcntl(fd, cmd, arg);
}

// The stand-ins of glibc_compat.c, linked against musl as the programs are: each case runs in
// a child of its own and must end as glibc's call would (normally, or aborted).
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

void *__memcpy_chk(void *dest, const void *src, size_t len, size_t dest_size);
void *__memset_chk(void *dest, int c, size_t len, size_t dest_size);
char *__strcat_chk(char *dest, const char *src, size_t dest_size);
char *__strcpy_chk(char *dest, const char *src, size_t dest_size);
int __snprintf_chk(char *s, size_t max_len, int flag, size_t s_size, const char *format, ...);
int __sprintf_chk(char *s, int flag, size_t s_size, const char *format, ...);
int __fprintf_chk(FILE *stream, int flag, const char *format, ...);
int fcntl64(int fd, int cmd, ...);
uint32_t arc4random(void);
struct dl_find_object {
  unsigned long long dlfo_flags;
  void *dlfo_map_start, *dlfo_map_end, *dlfo_link_map, *dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};
int _dl_find_object(void *pc, struct dl_find_object *result);

// Called through these, so that the compiler, which knows the checked calls, does not
// refuse the overflows the cases make on purpose.
static void *(*volatile memcpy_chk)(void *, const void *, size_t, size_t) = __memcpy_chk;
static void *(*volatile memset_chk)(void *, int, size_t, size_t) = __memset_chk;
static char *(*volatile strcat_chk)(char *, const char *, size_t) = __strcat_chk;
static char *(*volatile strcpy_chk)(char *, const char *, size_t) = __strcpy_chk;
static int (*volatile snprintf_chk)(char *, size_t, int, size_t, const char *, ...) = __snprintf_chk;
static int (*volatile sprintf_chk)(char *, int, size_t, const char *, ...) = __sprintf_chk;
static int (*volatile fprintf_chk)(FILE *, int, const char *, ...) = __fprintf_chk;

// Eight bytes, the destination size passed to every checked call, so any length of 9 or more
// (counting the terminating NUL for strings) is one byte past it.
static char buffer[8];
// Ten digits plus a NUL, so the 9-byte read of memcpy_past stays inside the source and only the
// destination overflows.
static const char text[] = "0123456789";

// Each returns 0 when what it checked held; a checked call that overflows aborts instead.
static int memcpy_within(void) { return memcpy_chk(buffer, text, 8, 8) == buffer && !memcmp(buffer, text, 8) ? 0 : 1; }
// Nine bytes into the 8-byte buffer: the case passes only if the call aborts.
static int memcpy_past(void) { memcpy_chk(buffer, text, 9, 8); return 0; }
static int memset_past(void) { memset_chk(buffer, 0, 9, 8); return 0; }
// "abc" plus "defg" is 7 characters and a NUL, exactly 8, so this must not abort; strcat_past adds
// one more character and must.
static int strcat_within(void) { strcpy(buffer, "abc"); strcat_chk(buffer, "defg", 8); return strcmp(buffer, "abcdefg"); }
static int strcat_past(void) { strcpy(buffer, "abc"); strcat_chk(buffer, "defgh", 8); return 0; }
// Eight characters plus the NUL make 9 bytes for an 8-byte destination.
static int strcpy_past(void) { strcpy_chk(buffer, "01234567", 8); return 0; }
static int snprintf_within(void) {
  // The bound of 8 keeps 7 characters and a NUL ("42-abcd"), while the return value counts the
  // full output "42-abcdefgh", 11 characters.
  int n = snprintf_chk(buffer, 8, 2, 8, "%d-%s", 42, "abcdefgh");
  return n == 11 && strcmp(buffer, "42-abcd") == 0 ? 0 : 1;
}
// A bound of 16 larger than the real size of 8 must abort even though "1" would fit.
static int snprintf_bound_past(void) { snprintf_chk(buffer, 16, 2, 8, "%d", 1); return 0; }
// "012345678" is 9 characters plus the NUL, 10 bytes for 8.
static int sprintf_past(void) { sprintf_chk(buffer, 2, 8, "%s", "012345678"); return 0; }
static int sprintf_size_unknown(void) {
  // A size of (size_t)-1 means the size is not known, so no check is made; "42-abc" and its NUL
  // need 7 of the 8 bytes anyway.
  int n = sprintf_chk(buffer, 2, (size_t)-1, "%d-%s", 42, "abc");
  return n == 6 && strcmp(buffer, "42-abc") == 0 ? 0 : 1;
}
static int fprintf_count(void) {
  int n = 0;
  // %n at a checked level must abort, so the case is listed as aborting and its return value is
  // never reached.
  fprintf_chk(stderr, 2, "%n", &n);
  return 0;
}
static int fprintf_percent(void) {
  char *out = NULL;
  size_t size = 0;
  FILE *f = open_memstream(&out, &size);
  fprintf_chk(f, 2, "100%% %s%5.1f", "n", 2.25);
  fclose(f);
  // Either rounding of 2.25 to one decimal is accepted, padded to width 5 as "  2.2" or "  2.3".
  int rc = strcmp(out, "100% n  2.2") == 0 || strcmp(out, "100% n  2.3") == 0 ? 0 : 1;
  free(out);
  return rc;
}
static int random_varies(void) {
  uint32_t first = arc4random();
  for (int i = 0; i < 8; ++i) {
    // Passes as soon as any of the next eight values differs from the first; fails only when all
    // nine are equal.
    if (arc4random() != first) return 0;
  }
  return 1;
}
static int finds_own_code(void) {
  struct dl_find_object found;
  memset(&found, 0, sizeof found);
  // The function's own address must fall inside the object found, between map start and map end,
  // and that object must have an unwind table.
  if (_dl_find_object((void *)&finds_own_code, &found) != 0) return 1;
  uintptr_t pc = (uintptr_t)&finds_own_code;
  int inside = pc >= (uintptr_t)found.dlfo_map_start && pc < (uintptr_t)found.dlfo_map_end;
  return inside && found.dlfo_eh_frame != NULL ? 0 : 1;
}
static int finds_nothing_outside(void) {
  struct dl_find_object found;
  // A low address that lies in no loaded object must give -1.
  return _dl_find_object((void *)16, &found) == -1 ? 0 : 1;
}
// A lock taken through fcntl64 is seen by another process, and held against it.
static int file_lock(void) {
  char path[] = "/tmp/glibc-compat-lock-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 1;
  // The name is removed at once; the open descriptor keeps the file alive for the test.
  unlink(path);
  struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 0, .l_len = 1};
  if (fcntl64(fd, F_SETLK, &lock) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    struct flock probe = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 0, .l_len = 1};
    // Record locks are held per process and are not inherited by the child, so F_GETLK must report
    // the parent's lock rather than clear l_type.
    if (fcntl64(fd, F_GETLK, &probe) != 0) _exit(2);
    struct flock take = probe;
    take.l_type = F_WRLCK;
    // Exits 0 only if the reported lock is a write lock owned by the parent and taking the same
    // lock fails; 2 and 3 tell the two ways of failing apart.
    _exit(probe.l_type == F_WRLCK && probe.l_pid == getppid() && fcntl64(fd, F_SETLK, &take) == -1 ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 4 when the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}
static int descriptor_flags(void) {
  int fd = open("/dev/null", O_RDONLY);
  if (fcntl64(fd, F_SETFD, FD_CLOEXEC) != 0) return 1;
  return fcntl64(fd, F_GETFD) == FD_CLOEXEC ? 0 : 1;
}

struct test_case {
  const char *name;
  int (*run)(void);
  int aborts;  // 1: the call must end the process with SIGABRT
};

static const struct test_case cases[] = {
    {"memcpy within the destination", memcpy_within, 0},
    {"memcpy one past the destination", memcpy_past, 1},
    {"memset one past the destination", memset_past, 1},
    {"strcat filling the destination", strcat_within, 0},
    {"strcat one past the destination", strcat_past, 1},
    {"strcpy one past the destination", strcpy_past, 1},
    {"snprintf cut at its bound", snprintf_within, 0},
    {"snprintf bound past the destination", snprintf_bound_past, 1},
    {"sprintf past the destination", sprintf_past, 1},
    {"sprintf to a destination of a size the compiler did not know", sprintf_size_unknown, 0},
    {"fprintf with %n", fprintf_count, 1},
    {"fprintf with %% and conversions", fprintf_percent, 0},
    {"arc4random gives varying values", random_varies, 0},
    {"_dl_find_object finds the program's code and its unwind table", finds_own_code, 0},
    {"_dl_find_object outside every object", finds_nothing_outside, 0},
    {"fcntl64 file locks seen by another process", file_lock, 0},
    {"fcntl64 descriptor flags", descriptor_flags, 0},
};

int main(void) {
  int failures = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Flushes buffered output before fork, so the child does not print the parent's pending lines
    // a second time.
    fflush(NULL);
    pid_t child = fork();
    if (child == 0) {
      if (cases[i].aborts) {
        int null_fd = open("/dev/null", O_WRONLY);  // the abort message is expected
        dup2(null_fd, STDERR_FILENO);
      }
      _exit(cases[i].run());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An aborting case passes only on SIGABRT; any other case passes only on a normal exit with 0.
    int ok = cases[i].aborts ? WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT
                             : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    printf("%s: %s\n", ok ? "ok" : "FAILED", cases[i].name);
    failures += !ok;
  }
  return failures == 0 ? 0 : 1;
}

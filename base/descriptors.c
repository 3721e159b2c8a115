/*
 * Marks or closes every descriptor from a given number upward, with close_range when the kernel
 * has it and a slower per-descriptor loop otherwise.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/base.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// close_range(2) through syscall(): the C libraries we build against do not all wrap it.
static int close_range_from(int lowest, unsigned flags) {
#ifdef SYS_close_range
  // ~0U as the upper bound reaches the highest possible descriptor.
  return (int)syscall(SYS_close_range, (unsigned)lowest, ~0U, flags);
#else
  (void)lowest;
  (void)flags;
  return -1;
#endif
}

void base_cloexec_from(int lowest) {
  if (close_range_from(lowest, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = opendir("/proc/self/fd");  // kernels before 5.11
  if (dir == NULL) return;
  int own = dirfd(dir);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    int fd = atoi(entry->d_name);
    // Skipping names that start with '.' keeps the . and .. entries, which atoi reads as 0, out;
    // the listing's own descriptor is left open.
    if (fd >= lowest && fd != own && entry->d_name[0] != '.') fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  closedir(dir);
}

void base_close_from(int lowest) {
  if (close_range_from(lowest, 0) == 0) return;
  long most = sysconf(_SC_OPEN_MAX);  // kernels before 5.9
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = lowest; fd < most; ++fd) close(fd);
}

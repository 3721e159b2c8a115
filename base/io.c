/*
 * Writes a whole buffer through short writes and EINTR; a write of zero bytes counts as failure
 * with errno EIO.
 */
#include <errno.h>
#include <unistd.h>

#include "base/base.h"

int base_write_all(int fd, const void* data, size_t size) {
  const char* bytes = data;
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

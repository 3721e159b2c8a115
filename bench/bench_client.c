/* The smallest stand-in for the daemon's client: answers "status" with a few labelled
 * lines and "show dl" with the rows in the file named by BENCH_ROWS (none when unset). */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kStatus[] =
    "eD2k: Connected to server 127.0.0.1:4661 with HighID\n"
    "Kad: Connected (ok)\n"
    "Download: 12.4 kB/s\n"
    "Upload: 3.1 kB/s\n"
    "Clients in queue: 4\n"
    "Total sources: 37\n";

static void copy_file(const char* path) {
  char buffer[65536];
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, buffer + done, (size_t)(n - done));
      if (w <= 0) return;
      done += w;
    }
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[2], "show dl") == 0) {
    const char* rows = getenv("BENCH_ROWS");
    if (rows) copy_file(rows);
    return 0;
  }
  if (write(1, kStatus, sizeof kStatus - 1) < 0) return 1;
  return 0;
}

/* A daemon client for the load and fault tests. What it does is read from the file
 * named at build time (FAULT_MODE_FILE), so that it can be steered also when started
 * through the gateway, which hands its child a fixed environment:
 *   (absent or empty)  a few labelled status lines
 *   rows N             N download rows (tab rows)
 *   die N              N rows, half of one more, then it kills itself
 *   flood MB           MB megabytes of labelled lines
 *   noeol MB           MB megabytes without a single line end
 *   sleep MS           the status lines, then a pause of MS milliseconds */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void put(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, text, n);
    if (w <= 0) exit(0);
    text += w;
    n -= (size_t)w;
  }
}

static void rows(long count) {
  char row[256];
  for (long i = 0; i < count; ++i) {
    int n = snprintf(row, sizeof row, "file_%06ld.iso\t%032lx\t50%%\t3\t100\t200\tDownloading\tNormal\t1024\t60\n", i, i);
    put(row, (size_t)n);
  }
}

static void repeat(const char* unit, long megabytes) {
  static char block[1 << 16];
  size_t unit_len = strlen(unit);
  for (size_t i = 0; i + unit_len <= sizeof block; i += unit_len) memcpy(block + i, unit, unit_len);
  size_t block_len = sizeof block / unit_len * unit_len;
  long long left = (long long)megabytes << 20;
  while (left > 0) {
    size_t n = left < (long long)block_len ? (size_t)left : block_len;
    put(block, n);
    left -= (long long)n;
  }
}

int main(void) {
  static const char kStatus[] = "eD2k: Connected\nKad: Firewalled\nDownload speed: 1024\n";
  char mode[32] = "";
  long arg = 0;
  FILE* f = fopen(FAULT_MODE_FILE, "r");
  if (f != NULL) {
    if (fscanf(f, "%31s %ld", mode, &arg) < 1) mode[0] = '\0';
    fclose(f);
  }
  if (strcmp(mode, "rows") == 0) {
    rows(arg);
  } else if (strcmp(mode, "die") == 0) {
    rows(arg);
    put("file_half_a_row.iso\t0123", 24);
    kill(getpid(), SIGKILL);
  } else if (strcmp(mode, "flood") == 0) {
    repeat("Label: some value of a line\n", arg);
  } else if (strcmp(mode, "noeol") == 0) {
    repeat("no line end here ", arg);
  } else {
    put(kStatus, sizeof kStatus - 1);
    if (strcmp(mode, "sleep") == 0) {
      struct timespec pause = {arg / 1000, (arg % 1000) * 1000000L};
      nanosleep(&pause, NULL);
    }
  }
  return 0;
}

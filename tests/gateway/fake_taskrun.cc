// Stands in for the executor in the gateway's tests. In its working directory it records
// its arguments (argv.txt), its environment (env.txt), its standard input (stdin.txt),
// the descriptors it was given open (fds.txt), one entry a line, and the number of cores it
// may run on (cores.txt), then prints a fixed document. The file "mode" in the working
// directory may ask for "early" (print and exit without reading), "slow" (read in
// small pieces with pauses) or "hang" (write its process id to pid.txt and wait 30 s
// before anything else).
#include <dirent.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

namespace {

void read_mode(char* mode, size_t size) {
  mode[0] = '\0';
  FILE* f = fopen("mode", "r");
  if (f == nullptr) return;
  if (fgets(mode, static_cast<int>(size), f) == nullptr) mode[0] = '\0';
  mode[strcspn(mode, "\n")] = '\0';
  fclose(f);
}

void record_lines(const char* path, char** entries) {
  FILE* f = fopen(path, "w");
  if (f == nullptr) return;
  for (char** e = entries; *e != nullptr; ++e) fprintf(f, "%s\n", *e);
  fclose(f);
}

// Before anything else is opened: the open descriptors, lowest first.
void record_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  bool open_fds[1024] = {};
  for (struct dirent* e; (e = readdir(dir)) != nullptr;) {
    int fd = atoi(e->d_name);
    if (e->d_name[0] != '.' && fd != dirfd(dir) && fd >= 0 && fd < 1024) open_fds[fd] = true;
  }
  closedir(dir);
  FILE* f = fopen("fds.txt", "w");
  if (f == nullptr) return;
  for (int fd = 0; fd < 1024; ++fd) {
    if (open_fds[fd]) fprintf(f, "%d\n", fd);
  }
  fclose(f);
}

void record_input(bool slow) {
  FILE* f = fopen("stdin.txt", "w");
  if (f == nullptr) return;
  char buf[65536];
  size_t piece = slow ? 4096 : sizeof buf;
  ssize_t n;
  while ((n = read(0, buf, piece)) > 0) {
    fwrite(buf, 1, static_cast<size_t>(n), f);
    if (slow) usleep(1000);
  }
  fclose(f);
}

void record_cores() {
  cpu_set_t cores;
  FILE* f = fopen("cores.txt", "w");
  if (f == nullptr) return;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) fprintf(f, "%d\n", CPU_COUNT(&cores));
  fclose(f);
}

}  // namespace

int main(int, char** argv) {
  record_descriptors();
  record_cores();
  char mode[32];
  read_mode(mode, sizeof mode);
  if (strcmp(mode, "hang") == 0) {
    FILE* f = fopen("pid.txt", "w");
    if (f != nullptr) fprintf(f, "%d\n", static_cast<int>(getpid()));
    if (f != nullptr) fclose(f);
    sleep(30);
  }
  record_lines("argv.txt", argv);
  record_lines("env.txt", environ);
  if (strcmp(mode, "early") != 0) record_input(strcmp(mode, "slow") == 0);
  fputs("{ \"fake\": true }\n", stdout);
  return 0;
}

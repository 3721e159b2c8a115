/* B1's yardsticks. "spawn": starts the client N times with posix_spawn, as a program
 * that does nothing else would, draining its output each time. "shell": the same
 * through /bin/sh, as popen does, with the client's library folder in the command line. */
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static void drain(int fd) {
  char buffer[10240];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

static int run_spawn(const char* client) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char* argv[] = {(char*)client, (char*)"-c", (char*)"status", NULL};
  pid_t pid;
  int error = posix_spawn(&pid, client, &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (error != 0) return -1;
  drain(fds[0]);
  close(fds[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

static int run_shell(const char* client, const char* libdir) {
  char command[1024];
  snprintf(command, sizeof command, "LD_LIBRARY_PATH=%s %s -c \"status\"", libdir, client);
  FILE* out = popen(command, "r");
  if (out == NULL) return -1;
  char line[10240];
  while (fgets(line, sizeof line, out) != NULL) {
  }
  pclose(out);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: bench_floor spawn|shell CLIENT LIBDIR COUNT\n");
    return 2;
  }
  int count = atoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    int rc = strcmp(argv[1], "shell") == 0 ? run_shell(argv[2], argv[3]) : run_spawn(argv[2]);
    if (rc != 0) return 1;
  }
  return 0;
}

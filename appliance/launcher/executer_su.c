// executer_su: runs the program named by its first argument, with the standard input,
// output and environment it was given, on behalf of a logged-in user. Without a user
// (USER missing or empty: no login session matched) it runs nothing.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  const char* user = getenv("USER");
  if (user == NULL || user[0] == '\0') {
    fputs("{ \"error\": \"login required\" }\n", stdout);
    fflush(stdout);
    return 1;
  }
  if (argc < 2) {
    fputs("usage: executer_su PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  execve(argv[1], argv + 1, environ);
  fprintf(stderr, "executer_su: cannot run %s: %s\n", argv[1], strerror(errno));
  return 127;
}

// amulecmd-ec-quick: the quick front of amulecmd-ec, installed at the client path.
//
//   amulecmd-ec-quick [--config FILE] -c "<client command>"
//
// A run asks the user's resident helper for this daemon to run the command and prints its
// answer: the same output and exit code as amulecmd-ec itself. Whatever the helper cannot
// serve (no helper yet, another daemon, a stuck helper, shutdown, a configuration that does
// not read) is handed to amulecmd-ec with the same words. Written in C against a small C
// library: a run of the front costs little more than the start of a process.
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "appliance_paths.h"
#include "ecclient/quick.h"

extern char** environ;

enum {
  kExitRefused = 5,
  kExitTimeout = 4,
  kExitDown = 2,
  // The helper waits for the command's turn at most until the deadline; the front waits this
  // much longer for the first byte before it takes the helper for stuck.
  kFirstByteGraceMs = 1000,
};

static void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= (size_t)n;
  }
}

static int fail(const char* line, int code) {
  write_all(1, line, strlen(line));
  return code;
}

// Runs amulecmd-ec with the same words; `direct` adds --direct (the helper was just asked).
static int hand_over(int argc, char** argv, int direct) {
  char** args = calloc((size_t)argc + 2, sizeof *args);
  if (args != NULL) {
    int n = 0;
    args[n++] = (char*)kClientEngine;
    if (direct) args[n++] = (char*)"--direct";
    for (int i = 1; i < argc; ++i) args[n++] = argv[i];
    execve(kClientEngine, args, environ);
    free(args);
  }
  return fail("Error: the client is not installed completely (amulecmd-ec cannot be started).\n", kExitDown);
}

// Whether the command's first word, as the client splits words, is "shutdown": that command
// ends the session, so it always runs on a connection of its own.
static int is_shutdown(const char* text) {
  while (*text == ' ') ++text;
  char word[9];
  size_t n = 0;
  int quoted = 0;
  for (; *text != '\0' && (quoted || *text != ' '); ++text) {
    if (*text == '"') {
      quoted = !quoted;
    } else {
      if (n == sizeof word) return 0;
      char c = *text;
      word[n++] = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return n == 8 && memcmp(word, "shutdown", 8) == 0;
}

static int connect_helper(const struct ec_client_config* config) {
  char folder[256];
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (ec_resident_folder(folder, sizeof folder) != 0 || !ec_resident_folder_is_private(folder) ||
      ec_resident_file(folder, config->host, config->port, config->password_hash, ".sock", address.sun_path,
                       sizeof address.sun_path) != 0) {
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct ucred cred;
  socklen_t size = sizeof cred;
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

static char* put_u32(char* at, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = (char)(value >> shift);
  return at;
}

static char* put_text(char* at, const char* text, size_t size) {
  at = put_u32(at, (uint32_t)size);
  memcpy(at, text, size);
  return at + size;
}

// The request frame: deadline, timeout, port, host, password hash and command.
static int send_request(int fd, const struct ec_client_config* config, const char* command, int64_t deadline_ms) {
  size_t host = strlen(config->host), command_size = strlen(command);
  if (command_size > EC_FRAME_MAX - 512) return 0;
  size_t payload = 16 + 4 + host + 4 + 32 + 4 + command_size;
  char* bytes = malloc(4 + payload);
  if (bytes == NULL) return 0;
  char* at = put_u32(bytes, (uint32_t)payload);
  at = put_u32(at, (uint32_t)((uint64_t)deadline_ms >> 32));
  at = put_u32(at, (uint32_t)deadline_ms);
  at = put_u32(at, config->timeout_s);
  at = put_u32(at, config->port);
  at = put_text(at, config->host, host);
  at = put_text(at, config->password_hash, 32);
  at = put_text(at, command, command_size);
  int sent = ec_write_all_until(fd, bytes, (size_t)(at - bytes), deadline_ms);
  free(bytes);
  return sent;
}

static uint32_t get_u32(const unsigned char* at) {
  return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

// Reads the answer frame (exit code, standard output, standard error) and prints it.
// Returns the exit code, or -1 when the answer did not come whole.
static int print_answer(int fd) {
  int64_t end = ec_monotonic_ms() + (int64_t)kClientRunSeconds * 1000;
  unsigned char header[4];
  if (!ec_read_exact_until(fd, header, 4, end)) return -1;
  uint32_t size = get_u32(header);
  if (size < 12 || size > EC_FRAME_MAX) return -1;
  unsigned char* body = malloc(size);
  int code = -1;
  if (body != NULL && ec_read_exact_until(fd, body, size, end)) {
    uint32_t exit_code = get_u32(body), out = get_u32(body + 4);
    uint32_t err = out <= size - 12 ? get_u32(body + 8 + out) : UINT32_MAX;
    if (exit_code <= 255 && out <= size - 12 && err == size - 12 - out) {
      write_all(1, (const char*)body + 8, out);
      write_all(2, (const char*)body + 12 + out, err);
      code = (int)exit_code;
    }
  }
  free(body);
  return code;
}

int main(int argc, char** argv) {
  const char* config_path = kClientConf;
  const char* command = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_path = argv[++i];
    } else if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      command = argv[++i];
    } else {
      return hand_over(argc, argv, 0);
    }
  }
  struct ec_client_config config;
  if (command == NULL || getenv("EC_DUMP") != NULL || is_shutdown(command) ||
      ec_config_read(config_path, &config) != EC_CONFIG_OK) {
    return hand_over(argc, argv, 0);
  }
  int fd = connect_helper(&config);
  if (fd < 0) return hand_over(argc, argv, 0);
  int64_t deadline_ms = ec_monotonic_ms() + (int64_t)config.timeout_s * 1000;
  char first = 0;
  if (!send_request(fd, &config, command, deadline_ms) ||
      !ec_read_exact_until(fd, &first, 1, deadline_ms + kFirstByteGraceMs)) {
    first = 0;
  }
  if (first == 'X') {
    close(fd);
    char line[80];
    snprintf(line, sizeof line, "Error: the daemon did not answer within %u s.\n", config.timeout_s);
    return fail(line, kExitTimeout);
  }
  if (first != 'S') {  // not this daemon's helper ('R'), or none that answers
    close(fd);
    return hand_over(argc, argv, first != 'R');
  }
  int code = print_answer(fd);
  close(fd);
  if (code >= 0) return code;
  return fail("Error: the answer was lost (the client's resident connection ended); check the daemon's state.\n",
              kExitRefused);
}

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
#include "base/base.h"
#include "contract/client.h"
#include "ecclient/client_base.h"

extern char** environ;

enum {
  kExitRefused = CONTRACT_EXIT_REFUSED,
  kExitTimeout = CONTRACT_EXIT_TIMEOUT,
  kExitDown = CONTRACT_EXIT_DOWN,
  // The helper waits for the command's turn at most until the deadline; the front waits this
  // much longer for the first byte before it takes the helper for stuck.
};

static int fail(const char* line, int code) {
  base_write_all(1, line, strlen(line));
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
  char folder[256], path[sizeof(((struct sockaddr_un*)0)->sun_path)];
  if (ec_resident_folder(folder, sizeof folder) != 0 || !ec_resident_folder_is_private(folder) ||
      ec_resident_file(folder, config->host, config->port, config->password_hash, ".sock", path, sizeof path) != 0) {
    return -1;
  }
  return ec_helper_connect(path);
}

// Whether a run for this daemon saw it not answer moments ago (client_base.h): then this run fails at
// once with the same line.
static int daemon_stuck(const struct ec_client_config* config) {
  char folder[256], path[sizeof(((struct sockaddr_un*)0)->sun_path)];
  return ec_resident_folder(folder, sizeof folder) == 0 && ec_resident_folder_is_private(folder) &&
         ec_resident_file(folder, config->host, config->port, config->password_hash, ".stuck", path, sizeof path) == 0 &&
         ec_daemon_stuck(path);
}

// The request frame: its length, then the request.
static int send_request(int fd, const struct ec_client_config* config, const char* command, int64_t deadline_ms) {
  size_t host = strlen(config->host), command_size = strlen(command);
  size_t payload = ec_request_size(host, 32, command_size);
  char* bytes = payload == 0 ? NULL : malloc(4 + payload);
  if (bytes == NULL) return 0;
  for (int i = 0; i < 4; ++i) bytes[i] = (char)(payload >> (24 - 8 * i));
  ec_request_encode(bytes + 4, deadline_ms, config->timeout_s, config->port, config->host, host,
                    config->password_hash, 32, command, command_size);
  int sent = ec_write_all_until(fd, bytes, 4 + payload, deadline_ms);
  free(bytes);
  return sent;
}

// Reads the answer frame (exit code, standard output, standard error) and prints it.
// Returns the exit code, or -1 when the answer did not come whole.
static int print_answer(int fd) {
  int64_t end = base_monotonic_ms() + (int64_t)kClientRunSeconds * 1000;
  unsigned char header[4];
  if (!ec_read_exact_until(fd, header, 4, end)) return -1;
  size_t size = (size_t)header[0] << 24 | (size_t)header[1] << 16 | (size_t)header[2] << 8 | header[3];
  if (size > EC_FRAME_MAX) return -1;
  char* body = malloc(size + 1);
  int code = -1;
  const char *out, *err;
  size_t out_size, err_size;
  if (body != NULL && ec_read_exact_until(fd, body, size, end) &&
      ec_answer_decode(body, size, &code, &out, &out_size, &err, &err_size)) {
    base_write_all(1, out, out_size);
    base_write_all(2, err, err_size);
  } else {
    code = -1;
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
  if (daemon_stuck(&config)) {
    char line[80];
    snprintf(line, sizeof line, "Error: " CONTRACT_SENTENCE_NO_ANSWER " %u s.\n", config.timeout_s);
    return fail(line, kExitTimeout);
  }
  int fd = connect_helper(&config);
  if (fd < 0) return hand_over(argc, argv, 0);
  int64_t deadline_ms = base_monotonic_ms() + (int64_t)config.timeout_s * 1000;
  char first = 0;
  if (!send_request(fd, &config, command, deadline_ms) ||
      !ec_read_exact_until(fd, &first, 1, deadline_ms + EC_FIRST_BYTE_GRACE_MS)) {
    first = 0;
  }
  if (first == EC_VERDICT_EXPIRED) {
    close(fd);
    char line[80];
    snprintf(line, sizeof line, "Error: " CONTRACT_SENTENCE_NO_ANSWER " %u s.\n", config.timeout_s);
    return fail(line, kExitTimeout);
  }
  if (first != EC_VERDICT_SERVED) {  // not this daemon's helper, or none that answers
    close(fd);
    return hand_over(argc, argv, first != EC_VERDICT_OTHER);
  }
  int code = print_answer(fd);
  close(fd);
  if (code >= 0) return code;
  return fail("Error: " CONTRACT_SENTENCE_ANSWER_LOST ".\n",
              kExitRefused);
}

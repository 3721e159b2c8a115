// The appliance shell, as much of it as the product uses (the package installs it as
// /bin/qvsh): accepts only
//   qvsh -p <n> -e "package <init script> enable|disable"
// and runs the package's init script with "start" or "stop", waiting for it.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appliance_paths.h"

extern char** environ;

namespace {

constexpr long kMaxPriority = 1000;

std::vector<std::string> split_blanks(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

bool valid_priority(const char* text) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && v <= kMaxPriority;
}

// Runs `script action` and returns its exit status (1 if it could not run or was killed).
int run_script(const std::string& script, const char* action) {
  std::vector<char*> argv = {const_cast<char*>(script.c_str()), const_cast<char*>(action),
                             nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    fprintf(stderr, "qvsh: cannot run %s\n", script.c_str());
    return 1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int usage(const char* why) {
  fprintf(stderr, "qvsh: %s\nusage: qvsh -p <n> -e \"package <init script> enable|disable\"\n",
          why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || strcmp(argv[1], "-p") != 0 || strcmp(argv[3], "-e") != 0) {
    return usage("wrong options");
  }
  if (!valid_priority(argv[2])) return usage("the priority must be a number from 0 to 1000");
  std::vector<std::string> words = split_blanks(argv[4]);
  if (words.size() != 3 || words[0] != "package") return usage("unknown shell command");
  if (words[1] != paths::kInitScript) return usage("unknown package init script");
  if (words[2] != "enable" && words[2] != "disable") return usage("use enable or disable");
  return run_script(words[1], words[2] == "enable" ? "start" : "stop");
}

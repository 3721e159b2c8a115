// The walk from the download area to one of its files, one opened folder at a time.
#include "ecclient/area_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace ec {
namespace {

const char kOutside[] = "the file does not lie inside the download area";
const char kLinkOnTheWay[] = "the file's path inside the download area holds a link, . or ..";
const char kNotSingle[] = "the file is not a regular file with a single name";
const char kMissing[] = "the file is not in its folder";

// The part of path below root ("" when path does not lie below it).
std::string below(const std::string& path, const std::string& root) {
  if (root.empty() || path.size() <= root.size() + 1) return std::string();
  if (path.compare(0, root.size(), root) != 0) return std::string();
  if (root != "/" && path[root.size()] != '/') return std::string();
  return path.substr(root == "/" ? 1 : root.size() + 1);
}

std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The names of the path below the area, or an empty list when it is not below it.
std::vector<std::string> names_below(const std::string& area, const std::string& path) {
  char real[PATH_MAX];
  std::string rest = below(path, trimmed(area));
  if (rest.empty() && realpath(area.c_str(), real) != nullptr) rest = below(path, real);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (!rest.empty() && start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    if (slash > start) names.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

// The area folder itself, opened after resolving it (its path is the administrator's).
int open_area(const std::string& area) {
  char real[PATH_MAX];
  if (realpath(area.c_str(), real) == nullptr) return -1;
  return open(real, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

AreaFile::~AreaFile() {
  if (folder >= 0) close(folder);
}

const char* open_area_file(const std::string& area, const std::string& path, AreaFile* file) {
  std::vector<std::string> names = names_below(area, path);
  if (names.empty()) return kOutside;
  for (const std::string& name : names) {
    if (name == "." || name == "..") return kLinkOnTheWay;
  }
  int folder = open_area(area);
  if (folder < 0) return kOutside;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    int next = openat(folder, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    close(folder);
    if (next < 0) return error == ENOENT ? kMissing : kLinkOnTheWay;
    folder = next;
  }
  struct stat info;
  const char* problem = nullptr;
  if (fstatat(folder, names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    problem = kMissing;
  } else if (S_ISLNK(info.st_mode)) {
    problem = kLinkOnTheWay;
  } else if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    problem = kNotSingle;
  }
  if (problem != nullptr) {
    close(folder);
    return problem;
  }
  file->folder = folder;
  file->name = names.back();
  return nullptr;
}

int remove_area_file(const AreaFile& file) { return unlinkat(file.folder, file.name.c_str(), 0); }

}  // namespace ec

// The download area: resolving a folder the way the kernel will follow it, and the check
// that it lies inside the area.
#include "handlers/download_area.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "appliance_paths.h"

namespace {

// Splits at every '/' and drops empty pieces, so "/a//b/" gives {"a", "b"} and "/" gives none. The
// loop runs while start equals the size too, so a last name without a trailing slash is kept.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string join_path(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  // With no parts, the result is the root "/".
  return path.empty() ? "/" : path;
}

// Appends one name of the part that does not exist: "." stays, ".." goes up.
void append_name(std::string* path, const std::string& name) {
  if (name == ".") return;
  if (name == "..") {
    std::size_t slash = path->rfind('/');
    // Erasing from the last slash drops one name: "/a/b" becomes "/a". At slash 0 it keeps the
    // root, so "/a" and "/" both become "/".
    path->erase(slash == 0 ? 1 : slash);
    return;
  }
  // realpath gives no trailing slash except for the root, so a slash is added only when the path
  // does not already end in one.
  if (path->back() != '/') *path += '/';
  *path += name;
}

}  // namespace

std::string resolve_folder(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  std::vector<std::string> parts = split_path(path);
  std::size_t existing = parts.size();
  struct stat info;
  while (existing > 0 && lstat(join_path(parts, existing).c_str(), &info) != 0) --existing;
  char buffer[PATH_MAX];
  if (realpath(join_path(parts, existing).c_str(), buffer) == nullptr) return std::string();
  std::string resolved = buffer;
  // For "/area/file/..", lstat fails on the whole path, so the existing part is "/area/file".
  // realpath keeps it as is, and ".." then gives "/area".
  for (std::size_t i = existing; i < parts.size(); ++i) append_name(&resolved, parts[i]);
  return resolved;
}

bool folder_in_area(const std::string& folder, const std::string& area) {
  std::string resolved = resolve_folder(folder);
  std::string root = resolve_folder(area);
  if (resolved.empty() || root.empty()) return false;
  // A root of "/" holds every resolved folder.
  if (root == "/" || resolved == root) return true;
  // Requiring a '/' after the prefix keeps "/area2" out of "/area".
  return resolved.compare(0, root.size(), root) == 0 && resolved[root.size()] == '/';
}

std::string download_area() {
  std::string resolved = resolve_folder(paths::kDataRoot);
  return resolved.empty() ? std::string(paths::kDataRoot) : resolved;
}

// Files of the download area (paths::kDataRoot), reached without following any link: the
// area folder is opened, then each folder below it by name with O_NOFOLLOW, so a link, a
// "." or ".." on the way, or a file with a second name (a hard link made elsewhere) cannot
// lead a delete or a rename outside the area, whatever folders the daemon reports.
#pragma once

#include <string>

namespace ec {

// The folder holding one file of the area, open, and the file's name in it.
struct AreaFile {
  int folder = -1;
  std::string name;
  AreaFile() = default;
  AreaFile(const AreaFile&) = delete;
  AreaFile& operator=(const AreaFile&) = delete;
  ~AreaFile();
};

// Opens the folder of the file at path, which must lie below area (as written, or as
// resolved) and be a regular file with a single name. Returns nullptr, or why the file is
// refused (plain words, without the path).
const char* open_area_file(const std::string& area, const std::string& path, AreaFile* file);

// Removes the file (unlinkat in its opened folder). 0, or -1 with errno set.
int remove_area_file(const AreaFile& file);

}  // namespace ec

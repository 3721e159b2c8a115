// The download area (paths::kDataRoot): the one folder tree that the daemon's incoming and
// temporary folders may be set to. A folder is judged by where it really leads: "." and
// "..", and every symbolic link of the part of the path that exists, are resolved first.
#pragma once

#include <string>

// The absolute path with the symbolic links, "." and ".." of its longest existing part
// resolved, and the rest (which does not exist, so holds no link) appended with its "."
// and ".." taken by name. Empty when the path is not absolute or its existing part cannot
// be resolved (a dangling or looping link, a folder that cannot be searched).
std::string resolve_folder(const std::string& path);

// True when the folder, resolved, is the resolved area or lies below it.
bool folder_in_area(const std::string& folder, const std::string& area);

// The area of this build, resolved (paths::kDataRoot as it is when it cannot be).
std::string download_area();

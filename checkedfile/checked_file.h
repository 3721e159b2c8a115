// Opening files that lie in a folder every local user may write to (/tmp): the search
// state files, the gateway's fallback audit log and the debug marker.
//
// Such a file is trusted only when it is a regular file with a single name, owned by this
// process's effective user or by root. Anything else there (a symbolic link, a hard link
// to some other file, a FIFO, a file another user made) may have been planted to make a
// root program overwrite, wait on or read something it should not. The check is made on
// the opened descriptor, so nothing can be swapped in between the check and the use.
//
// Locks are waited for at most limits::kLockWaitSeconds: a lock held by someone else must
// not hold a request for ever.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace checked_file {

// True when the file described by info may be used (see above).
bool trusted(const struct stat& info);

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, plus O_CREAT, O_APPEND, O_SYNC as
// wanted; never O_TRUNC) and mode, never through a symbolic link and without waiting on a
// FIFO, and returns the descriptor (close-on-exec, blocking) of a trusted file. Returns -1
// otherwise, with errno from open (ENOENT: no file there), or EPERM for a file that is not
// trusted.
int open_trusted(const char* path, int flags, mode_t mode);

// True when a trusted file exists at path; a link, a FIFO or a foreign file counts as none.
bool trusted_file_exists(const char* path);

// Takes an fcntl lock of type (F_RDLCK or F_WRLCK) on the whole file, waiting at most
// wait_ms milliseconds. Returns 0, or -1 (errno EAGAIN when the time ran out).
int lock_whole_file(int fd, short type, long wait_ms);
// Releases an fcntl lock on the whole file.
void unlock_whole_file(int fd);
// Takes an exclusive flock on fd, waiting at most wait_ms milliseconds. 0, or -1.
int flock_exclusive(int fd, long wait_ms);

// The longest wait for a lock, from the build's limits.
long lock_wait_ms();

// A state file opened with open_trusted and locked with lock_whole_file (F_WRLCK when the
// flags allow writing, else F_RDLCK) within lock_wait_ms(). Returns the descriptor, or -1
// (errno ENOENT when there is no file; any other failure: the file cannot be used).
int open_state_file(const char* path, int flags, mode_t mode);
// Unlocks and closes a descriptor from open_state_file.
void close_state_file(int fd);

// Reads a state file whole (at most max_bytes). Returns 1 when read, 0 when there is no
// file (content empty), -1 when it cannot be used or holds more than max_bytes.
int read_state_file(const char* path, std::string* content, std::size_t max_bytes);
// Replaces a state file's content under its lock (creating it with mode, less the umask),
// with O_SYNC and fsync when sync is set. Returns 0; -1 when the file cannot be used
// (cannot be opened, not trusted, lock not granted in time); 1 when a write failed.
int write_state_file(const char* path, const std::string& content, mode_t mode, bool sync);

}  // namespace checked_file

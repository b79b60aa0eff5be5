// The system calls of the POSIX platform as the system makes them.
#include "frame/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::system_calls {

// The mode counts only when the flags create a file, and the umask trims it: 0666 under umask 022
// gives 0644.
int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int fstat(int fd, struct stat* status) { return ::fstat(fd, status); }

int lstat(const char* path, struct stat* status) { return ::lstat(path, status); }

int flock(int fd, int operation) { return ::flock(fd, operation); }

int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }

ssize_t write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }

ssize_t read(int fd, void* bytes, size_t size) { return ::read(fd, bytes, size); }

off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int close(int fd) { return ::close(fd); }

// Sets close-on-exec in the same step, which plain dup would not, so a program started from
// another thread cannot inherit the copy; 0 asks for the lowest free descriptor.
int dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int rename(const char* from, const char* to, unsigned int flags) {
  // Relative paths start at the working directory, as with plain rename; with flags 0 an existing
  // target is replaced.
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int unlink(const char* path) { return ::unlink(path); }

}  // namespace platform::system_calls

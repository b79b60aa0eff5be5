// The system calls of the POSIX platform as the system makes them.
#include "frame/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::system_calls {

ssize_t write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }

ssize_t read(int fd, void* bytes, size_t size) { return ::read(fd, bytes, size); }

int close(int fd) { return ::close(fd); }

int flock(int fd, int operation) { return ::flock(fd, operation); }

int rename_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  // A file system that cannot rename without replacing: a second name that must be new, then
  // the first one goes.
  if (link(from, to) != 0) return -1;
  return unlink(from);
}

}  // namespace platform::system_calls

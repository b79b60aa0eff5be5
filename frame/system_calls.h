// The system calls that the POSIX platform makes on files: the programs make them directly, and
// the fault tests link their own versions (tests/fault_seam.cc), which fail, move fewer or more
// bytes, or change the folder at the moment of a call, where a machine does not on demand.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace platform::system_calls {

int open(const char* path, int flags, mode_t mode);
int fstat(int fd, struct stat* status);
// The name itself, not what a link leads to.
int lstat(const char* path, struct stat* status);
int flock(int fd, int operation);
int fchmod(int fd, mode_t mode);
int ftruncate(int fd, off_t size);
ssize_t write(int fd, const void* bytes, size_t size);
ssize_t read(int fd, void* bytes, size_t size);
off_t lseek(int fd, off_t offset, int whence);
int close(int fd);
// A second descriptor of the same open file, closed on exec.
int dup(int fd);
// renameat2 in the current folder; flags 0 or RENAME_NOREPLACE.
int rename(const char* from, const char* to, unsigned int flags);
int unlink(const char* path);

}  // namespace platform::system_calls

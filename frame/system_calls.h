// The system calls that the POSIX platform makes on files: the programs make them directly, and
// the fault tests link their own versions (tests/fault_seam.cc), which fail, move fewer or more
// bytes, or change the folder at the moment of a call, where a machine does not on demand.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace platform::system_calls {

int open(const char* path, int flags, mode_t mode);
// A name in the folder that folder holds open.
int openat(int folder, const char* name, int flags);
int fstat(int fd, struct stat* status);
// The name itself, not what a link leads to.
int lstat(const char* path, struct stat* status);
// statx: of the descriptor itself with path "" and AT_EMPTY_PATH.
int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status);
// The file system that holds the open file.
int fstatfs(int fd, struct statfs* status);
int flock(int fd, int operation);
int fchmod(int fd, mode_t mode);
int ftruncate(int fd, off_t size);
ssize_t write(int fd, const void* bytes, size_t size);
ssize_t read(int fd, void* bytes, size_t size);
off_t lseek(int fd, off_t offset, int whence);
int close(int fd);
// A second descriptor of the same open file, closed on exec.
int dup(int fd);
// In the current folder: flags RENAME_NOREPLACE is renameat2, flags 0 the plain renameat, which
// is there also where the system has no renameat2 at all.
int rename(const char* from, const char* to, unsigned int flags);
int unlink(const char* path);
// The signal mask of the process, as the system call makes it: unlike the C library's
// sigprocmask, it also blocks the two signals that the library keeps for its threads.
int sigprocmask(int how, const sigset_t* set, sigset_t* before);

}  // namespace platform::system_calls

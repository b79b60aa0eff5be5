// The system calls of the POSIX platform as the system makes them.
#include "frame/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::system_calls {
namespace {

// The size of the kernel's own signal set, one bit for each of its signals (64 on most machines).
constexpr unsigned long kSignalSetBytes = (_NSIG - 1) / 8;

}  // namespace

// The leading :: reaches the C library's function; without it the call would find this namespace's
// own open and recurse without end.
int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int openat(int folder, const char* name, int flags) { return ::openat(folder, name, flags); }

int fstat(int fd, struct stat* status) { return ::fstat(fd, status); }

int lstat(const char* path, struct stat* status) { return ::lstat(path, status); }

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status) {
  return ::statx(folder, path, flags, mask, status);
}

int fstatfs(int fd, struct statfs* status) { return ::fstatfs(fd, status); }

int flock(int fd, int operation) { return ::flock(fd, operation); }

int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }

// May take fewer bytes than size; the count goes back as it is, with no retry, so the caller must
// compare it.
ssize_t write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }

ssize_t read(int fd, void* bytes, size_t size) { return ::read(fd, bytes, size); }

off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int close(int fd) { return ::close(fd); }

// The copy shares the file offset and any flock lock with fd, so closing fd alone does not release
// the lock.
int dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int rename(const char* from, const char* to, unsigned int flags) {
  // An existing to is replaced here, whereas RENAME_NOREPLACE below makes the call fail with
  // EEXIST.
  if (flags == 0) return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int unlink(const char* path) { return ::unlink(path); }

int sigprocmask(int how, const sigset_t* set, sigset_t* before) {
  // The kernel refuses any size but its own set's: 64 signals take 8 bytes, while sizeof(sigset_t)
  // is larger in glibc. Only those bytes of before are filled.
  return static_cast<int>(::syscall(SYS_rt_sigprocmask, how, set, before, kSignalSetBytes));
}

}  // namespace platform::system_calls

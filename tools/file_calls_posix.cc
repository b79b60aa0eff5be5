// The file calls of testset and testview as the system makes them.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "tools/file_calls.h"

namespace files::system_calls {

int openat(int dir, const char* name, int flags, mode_t mode) {
  // The leading :: reaches the system's function; without it the call would find this namespace's
  // own openat and recurse without end. The system ignores mode unless flags ask for a new file.
  return ::openat(dir, name, flags, mode);
}

int mkdirat(int dir, const char* name, mode_t mode) {
  return ::mkdirat(dir, name, mode);
}

int fstatat(int dir, const char* name, struct stat* status, int flags) {
  return ::fstatat(dir, name, status, flags);
}

int fstat(int fd, struct stat* status) {
  return ::fstat(fd, status);
}

int fstatfs(int fd, struct statfs* about) {
  return ::fstatfs(fd, about);
}

ssize_t read(int fd, void* bytes, size_t size) {
  return ::read(fd, bytes, size);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  // May write fewer bytes than size; the count goes back as it is, so the caller has to continue
  // from there.
  return ::write(fd, bytes, size);
}

int ftruncate(int fd, off_t size) {
  return ::ftruncate(fd, size);
}

int fsync(int fd) {
  return ::fsync(fd);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(from_dir, from, to_dir, to, flags);
#else
  // Plain renameat would silently replace an existing target, so a call with flags such as
  // RENAME_NOREPLACE fails here before anything is renamed.
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat(from_dir, from, to_dir, to);
#endif
}

int linkat(int from_dir, const char* from, int to_dir, const char* to) {
  // With flags 0 a symbolic link at from is itself linked, not the file it leads to.
  return ::linkat(from_dir, from, to_dir, to, 0);
}

int unlinkat(int dir, const char* name, int flags) {
  return ::unlinkat(dir, name, flags);
}

int flock(int fd, int operation) {
  // Waits for a held lock unless operation includes LOCK_NB.
  return ::flock(fd, operation);
}

}  // namespace files::system_calls

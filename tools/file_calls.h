// The system calls that tools/files_posix.cc makes on files: testset and testview make them
// directly, and the fault tests link their own versions (tools/testset/file_seam.cc), which fail
// or change the folder at the moment of a call, where a machine does not on demand.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct statfs;

namespace files::system_calls {

// Each is the call of its name; dir may be AT_FDCWD for a path as the user named it.
int openat(int dir, const char* name, int flags, mode_t mode);
int mkdirat(int dir, const char* name, mode_t mode);
int fstatat(int dir, const char* name, struct stat* status, int flags);
int fstat(int fd, struct stat* status);
int fstatfs(int fd, struct statfs* about);
ssize_t read(int fd, void* bytes, size_t size);
ssize_t write(int fd, const void* bytes, size_t size);
int ftruncate(int fd, off_t size);
int fsync(int fd);
// renameat2, flags 0 or RENAME_NOREPLACE; where the system has no renameat2, the plain renameat
// for flags 0 and a failure with EINVAL for any other.
int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags);
int linkat(int from_dir, const char* from, int to_dir, const char* to);
int unlinkat(int dir, const char* name, int flags);
int flock(int fd, int operation);

}  // namespace files::system_calls

// The system calls of the POSIX platform that can fail in ways a machine does not make on
// demand: the programs make them directly, and the fault tests link their own versions, which
// fail, move fewer or more bytes, or change the folder at the moment of the call.
#pragma once

#include <sys/types.h>

namespace platform::system_calls {

ssize_t write(int fd, const void* bytes, size_t size);
ssize_t read(int fd, void* bytes, size_t size);
int close(int fd);
int flock(int fd, int operation);
// Renames from to to unless to exists; -1 with EEXIST then.
int rename_noreplace(const char* from, const char* to);

}  // namespace platform::system_calls

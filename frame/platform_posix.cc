// The frame's view of a POSIX system: descriptors, errno mapped to the DOS error numbers of the
// failure line, flock against a second run on the same file, and SIGINT as the interrupt key.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/platform.h"
#include "frame/system_calls.h"

namespace platform {
namespace {

enum class Operation : uint8_t { kAny, kCreate, kWrite, kRead, kRemove };

struct ErrorMapping {
  Operation operation;  // kAny, or the one operation for which this row holds
  int os_error;
  uint16_t code;
};

// Rows for one operation come first: the first row that matches decides. A raw errno is never
// passed on, since its numbers collide with the DOS ones.
constexpr ErrorMapping kErrorMap[] = {
    {Operation::kRemove, ENOENT, kFileNotFound},
    {Operation::kRead, EIO, kReadFault},
    {Operation::kAny, ENOENT, kPathNotFound},  // creating: the directory itself is gone
    {Operation::kAny, ENOTDIR, kPathNotFound},
    {Operation::kAny, ENAMETOOLONG, kPathNotFound},
    {Operation::kAny, EMFILE, kTooManyOpenFiles},
    {Operation::kAny, ENFILE, kTooManyOpenFiles},
    {Operation::kCreate, ELOOP, kAccessDenied},  // a symbolic link
    {Operation::kCreate, ENXIO, kAccessDenied},  // a FIFO with no reader, a device not there
    {Operation::kCreate, EWOULDBLOCK, kSharingViolation},
    {Operation::kAny, EACCES, kAccessDenied},
    {Operation::kAny, EPERM, kAccessDenied},
    {Operation::kAny, EISDIR, kAccessDenied},
    {Operation::kAny, ETXTBSY, kAccessDenied},
    {Operation::kAny, EBADF, kInvalidHandle},
    {Operation::kAny, ENOSPC, kDiskWriteError},
    {Operation::kAny, EDQUOT, kDiskWriteError},
    {Operation::kAny, EFBIG, kDiskWriteError},
    {Operation::kAny, EROFS, kWriteProtected},
    {Operation::kAny, EIO, kWriteFault},
    {Operation::kAny, EPIPE, kWriteFault},
};

uint16_t dos_error(Operation operation, int os_error) {
  for (const ErrorMapping& row : kErrorMap) {
    if (row.os_error == os_error &&
        (row.operation == Operation::kAny || row.operation == operation)) {
      return row.code;
    }
  }
  return kGeneralFailure;
}

int argument_count = 0;
char** arguments = nullptr;
Handle output_handle = 1;
bool output_is_device = true;
void (*interrupt_handler)() = nullptr;

// A name that remove may have moved aside, and the private name it moved it to; set before the
// move, so that an interrupt at any moment puts the name back (a move that has not happened, or
// a file already deleted, makes the rename back fail, which changes nothing).
volatile sig_atomic_t moving_aside = 0;
const char* moved_name = nullptr;
const char* aside_name = nullptr;

// Renames from to to unless to exists; -1 with EEXIST then. A file system that cannot rename
// without replacing gets a second name that must be new, then the first one goes.
int rename_noreplace(const char* from, const char* to) {
  if (system_calls::rename(from, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  if (system_calls::link(from, to) != 0) return -1;
  return system_calls::unlink(from);
}

void handle_sigint(int) {
  if (moving_aside != 0) rename_noreplace(aside_name, moved_name);
  if (interrupt_handler != nullptr) interrupt_handler();
  _exit(255);
}

void ignore_signal(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigaction(signal_number, &action, nullptr);
}

// After the lock is taken the name must still lead to the locked file: another run may have
// deleted it, or put a new one in its place, between our open and our lock. by_name then
// tells the size of the file as it is under our lock.
bool name_still_leads_to(const char* name, const struct stat& by_descriptor, struct stat* by_name) {
  return system_calls::lstat(name, by_name) == 0 && by_name->st_dev == by_descriptor.st_dev &&
         by_name->st_ino == by_descriptor.st_ino;
}

// Opens the name, making the file when there is none; *created tells which. A name that
// comes and goes in between is tried again, a few times.
int open_or_make(const char* name, int access, mode_t mode, bool* created) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = system_calls::open(name, access | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) {
      *created = fd >= 0;
      return fd;
    }
    fd = system_calls::open(name, access, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  errno = EWOULDBLOCK;  // somebody else keeps making and deleting the file
  return -1;
}

uint16_t close_with(int fd, uint16_t error) {
  system_calls::close(fd);
  return error;
}

}  // namespace

void start(int argc, char** argv) {
  argument_count = argc;
  arguments = argv;
  // A file opened while a standard descriptor is closed would take its number and receive
  // the messages meant for standard output; /dev/null holds the place instead.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ::open("/dev/null", O_RDWR);
      if (fd == 1) output_handle = kNoHandle;
    }
  }
  struct stat status;
  output_is_device = output_handle == kNoHandle || fstat(1, &status) != 0 ||
                     !S_ISREG(status.st_mode);
  ignore_signal(SIGXFSZ);
  ignore_signal(SIGPIPE);
}

int tail_piece_count() { return argument_count > 1 ? argument_count - 1 : 0; }

std::string_view tail_piece(int index) { return arguments[index + 1]; }

Handle standard_output() { return output_handle; }

bool standard_output_is_device() { return output_is_device; }

uint16_t create(const char* name, bool read_back, Handle* handle, FileId* id) {
  // The name is looked at first: opening what is not a plain file could wake a reader that
  // waits on a FIFO, or reach a device, before it is refused. A file that nobody may write is
  // refused here too, since the superuser's open would pass over its mode.
  struct stat named;
  bool exists = system_calls::lstat(name, &named) == 0;
  if (!exists && errno != ENOENT) return dos_error(Operation::kCreate, errno);
  if (exists && (!S_ISREG(named.st_mode) || named.st_nlink != 1)) return kAccessDenied;
  if (exists && (named.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kAccessDenied;
  // Another user's scratch file stays theirs, also for the superuser: it could be open to
  // them while the run writes it and reads it back.
  if (exists && read_back && named.st_uid != geteuid()) return kAccessDenied;
  // Opened without truncating, so that the old content survives a refusal; never through a
  // link, and without waiting for a reader, should the name have become a FIFO meanwhile.
  int access = (read_back ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  bool created = false;
  int fd = open_or_make(name, access, read_back ? 0600 : 0666, &created);
  if (fd < 0) return dos_error(Operation::kCreate, errno);
  struct stat status;
  if (system_calls::fstat(fd, &status) != 0) return close_with(fd, dos_error(Operation::kCreate, errno));
  // The same checks on the file that was opened, should the name have changed since the look;
  // a file made just now has what the umask left, and is ours to write whatever that is.
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return close_with(fd, kAccessDenied);
  if (!created && read_back && status.st_uid != geteuid()) return close_with(fd, kAccessDenied);
  if (!created && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return close_with(fd, kAccessDenied);
  }
  // A scratch file is the owner's alone, one left by an earlier run and one made under a umask
  // that takes the owner's bits alike.
  if (read_back && (status.st_mode & 07777) != 0600 && system_calls::fchmod(fd, 0600) != 0) {
    return close_with(fd, dos_error(Operation::kCreate, errno));
  }
  bool empty = created;
  if (system_calls::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return close_with(fd, kSharingViolation);
    // A file system that cannot lock at all still gets its files written; any other failure
    // of the lock stops the run before the file is changed.
    if (errno != ENOLCK && errno != EOPNOTSUPP) {
      return close_with(fd, dos_error(Operation::kCreate, errno));
    }
  } else {
    struct stat by_name;
    if (!name_still_leads_to(name, status, &by_name)) return close_with(fd, kSharingViolation);
    // A second name made while we waited for the lock.
    if (by_name.st_nlink != 1) return close_with(fd, kAccessDenied);
    empty = by_name.st_size == 0;
  }
  // A new file is not truncated: on ext4 a truncation to 0 marks the file as one being
  // replaced, and its close then starts writing it out to disk at once, even the scratch
  // file that is already deleted by then.
  if (!empty && system_calls::ftruncate(fd, 0) != 0) return close_with(fd, dos_error(Operation::kCreate, errno));
  *handle = fd;
  *id = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return 0;
}

uint16_t write(Handle handle, const char* bytes, uint32_t size, uint32_t* accepted) {
  ssize_t written = system_calls::write(static_cast<int>(handle), bytes, size);
  if (written < 0) {
    *accepted = 0;
    return dos_error(Operation::kWrite, errno);
  }
  *accepted = static_cast<uint32_t>(written);
  return 0;
}

uint16_t read(Handle handle, char* bytes, uint32_t size, uint32_t* received) {
  ssize_t got = system_calls::read(static_cast<int>(handle), bytes, size);
  if (got < 0) {
    *received = 0;
    return dos_error(Operation::kRead, errno);
  }
  *received = static_cast<uint32_t>(got);
  return 0;
}

uint16_t rewind(Handle handle) {
  return system_calls::lseek(static_cast<int>(handle), 0, SEEK_SET) < 0 ? dos_error(Operation::kRead, errno)
                                                           : 0;
}

uint16_t close(Handle handle) {
  return system_calls::close(static_cast<int>(handle)) != 0
             ? dos_error(Operation::kWrite, errno)
             : 0;
}

uint16_t remove(const char* name, const char* aside, const FileId& id) {
  moved_name = name;
  aside_name = aside;
  // Moved aside, the name can no longer be renamed over or made anew by anyone who does not
  // know the private name; there it is checked, and deleted only when it is the file id.
  moving_aside = 1;
  if (rename_noreplace(moved_name, aside_name) != 0) {
    int error = errno;
    moving_aside = 0;
    return dos_error(Operation::kRemove, error);
  }
  struct stat by_name;
  bool ours = system_calls::lstat(aside_name, &by_name) == 0 &&
              static_cast<uint64_t>(by_name.st_dev) == id.device &&
              static_cast<uint64_t>(by_name.st_ino) == id.file;
  if (!ours) {
    // Somebody else's file, renamed over ours or made anew in its place, goes back; should a
    // newer one have taken the name meanwhile, it keeps the private name rather than replace it.
    rename_noreplace(aside_name, moved_name);
    moving_aside = 0;
    return kFileNotFound;
  }
  int result = system_calls::unlink(aside_name);
  int error = errno;
  moving_aside = 0;
  return result != 0 ? dos_error(Operation::kRemove, error) : 0;
}

uint16_t random_bytes(void* bytes, uint32_t size) {
  auto* at = static_cast<char*>(bytes);
  while (size > 0) {
    ssize_t got = getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return dos_error(Operation::kAny, errno);
    }
    at += got;
    size -= static_cast<uint32_t>(got);
  }
  return 0;
}

void on_interrupt(void (*handler)()) {
  interrupt_handler = handler;
  // A run started with the key ignored (a background job of a shell) keeps ignoring it.
  struct sigaction previous = {};
  if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handle_sigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void exit_process(int code) { _exit(code); }

}  // namespace platform

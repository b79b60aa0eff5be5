// The frame's view of a POSIX system: descriptors, errno mapped to the DOS error numbers of the
// failure line, flock against a second run on the same file, and SIGINT as the interrupt key.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <charconv>

#include "frame/platform.h"
#include "frame/system_calls.h"

namespace platform {
namespace {

enum class Operation : uint8_t { kAny, kCreate, kWrite, kRead, kDelete };

struct ErrorMapping {
  Operation operation;  // kAny, or the one operation for which this row holds
  int os_error;
  uint16_t code;
};

// Rows for one operation come first: the first row that matches decides. A raw errno is never
// passed on, since its numbers collide with the DOS ones.
constexpr ErrorMapping kErrorMap[] = {
    // The scratch file's name, or its private name, leads nowhere.
    {Operation::kDelete, ENOENT, kFileNotFound},
    {Operation::kRead, EIO, kReadFault},
    // Creating: the folder itself is gone. A write, read or close that meets it is a general
    // failure, as any errno that has no row.
    {Operation::kCreate, ENOENT, kPathNotFound},
    {Operation::kAny, ENOTDIR, kPathNotFound},
    {Operation::kAny, ENAMETOOLONG, kPathNotFound},
    {Operation::kAny, EMFILE, kTooManyOpenFiles},
    {Operation::kAny, ENFILE, kTooManyOpenFiles},
    {Operation::kCreate, ELOOP, kAccessDenied},  // a symbolic link, where /proc is missing
    {Operation::kCreate, ENXIO, kAccessDenied},  // a FIFO with no reader, where /proc is missing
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

void handle_sigint(int) {
  if (interrupt_handler != nullptr) interrupt_handler();
  _exit(255);
}

void ignore_signal(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigaction(signal_number, &action, nullptr);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, and of the same type: what a reopen must find before anything is done to it.
bool same_file_and_type(const struct stat& a, const struct stat& b) {
  return same_file(a, b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

uint16_t close_with(int fd, uint16_t error) {
  system_calls::close(fd);
  return error;
}

// Why an existing file is not written, or 0: anything but a plain file with one name, a file
// that nobody may write (the superuser's open would pass over its mode), and another user's
// file where the rules ask for the owner's alone.
uint16_t refusal(const struct stat& status, FileRules rules) {
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return kAccessDenied;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kAccessDenied;
  if (rules.owner_only && status.st_uid != geteuid()) return kAccessDenied;
  return 0;
}

// A name that comes and goes between its open and its lock is opened again, this often: the
// deletion of another run's scratch file, or a new one made in its place, changes it once.
constexpr int kOpenAttempts = 4;

constexpr int kNotOpenedYet = -2;
// The folder /proc/self/fd, opened at the first reopen and left open for the run, or -1 where
// it is missing or is not the process file system: a tmpfs over /proc, or a chroot's plain
// folder filled by another user, would lead a descriptor's name in it anywhere.
int descriptor_folder = kNotOpenedYet;

bool is_process_file_system(int folder) {
  struct statfs file_system;
  return system_calls::fstatfs(folder, &file_system) == 0 && file_system.f_type == PROC_SUPER_MAGIC;
}

// /proc is asked first, and self/fd is then found inside it: a /proc that is not procfs can
// have a self that leads into a procfs mounted elsewhere, to another process's descriptors,
// while the self of a real procfs is always the run's own. No descriptor left for either is the
// system's refusal, an error, and not a /proc to do without: /proc is held while self/fd is
// opened, and one descriptor short would otherwise be taken for that.
uint16_t open_descriptor_folder(int* folder) {
  if (descriptor_folder == kNotOpenedYet) {
    descriptor_folder = -1;
    const int proc = system_calls::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (proc < 0 && (errno == EMFILE || errno == ENFILE)) {
      return dos_error(Operation::kCreate, errno);
    }
    if (proc >= 0 && is_process_file_system(proc)) {
      descriptor_folder = system_calls::openat(proc, "self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (descriptor_folder < 0 && (errno == EMFILE || errno == ENFILE)) {
        return close_with(proc, dos_error(Operation::kCreate, errno));
      }
    }
    if (proc >= 0) system_calls::close(proc);
    if (descriptor_folder >= 0 && !is_process_file_system(descriptor_folder)) {
      system_calls::close(descriptor_folder);
      descriptor_folder = -1;
    }
  }
  *folder = descriptor_folder;
  return 0;
}

// kAccessDenied for a file that is the root of a mount, such as a file bind-mounted over the
// name: it has one name and looks like any plain file, but it is another folder's. The kernel
// says so from 5.8 on; before that the mount is compared with the folder's, and where neither
// is known the file is taken as it looks.
uint16_t mount_refusal(int path_only, const char* name) {
  struct statx file;
  if (system_calls::statx(path_only, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0) {
    return errno == ENOSYS ? 0 : dos_error(Operation::kCreate, errno);
  }
  if ((file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? kAccessDenied : 0;
  }
  if ((file.stx_mask & STATX_MNT_ID) == 0) return 0;
  char folder[4096] = ".";
  size_t folder_end = 0;
  for (size_t at = 0; name[at] != '\0'; ++at) {
    if (name[at] == '/') folder_end = at == 0 ? 1 : at;
  }
  if (folder_end >= sizeof folder) return kPathNotFound;
  if (folder_end > 0) {
    for (size_t at = 0; at < folder_end; ++at) folder[at] = name[at];
    folder[folder_end] = '\0';
  }
  struct statx of_folder;
  if (system_calls::statx(AT_FDCWD, folder, 0, STATX_MNT_ID, &of_folder) != 0) {
    return errno == ENOSYS ? 0 : dos_error(Operation::kCreate, errno);
  }
  if ((of_folder.stx_mask & STATX_MNT_ID) == 0) return 0;
  return file.stx_mnt_id != of_folder.stx_mnt_id ? kAccessDenied : 0;
}

// Opens for access the file that the O_PATH descriptor path_only holds, whose fstat gave
// status_seen, into *fd; *fd stays -1 when the name no longer leads to it. Through the folder
// /proc/self/fd the descriptor's own name leads to that file, whatever the name has become;
// without it the name is opened again, never through a link and without waiting for a FIFO's
// reader. Either way the file opened is compared with status_seen before anything else is
// done to it.
uint16_t reopen(int path_only, const char* name, int access, const struct stat& status_seen,
                int* fd) {
  struct stat opened_status;
  int folder = -1;
  if (const uint16_t error = open_descriptor_folder(&folder); error != 0) return error;
  if (folder >= 0) {
    char number[16];
    *std::to_chars(number, number + sizeof number - 1, path_only).ptr = '\0';
    const int opened = system_calls::openat(folder, number, access | O_NONBLOCK);
    if (opened >= 0) {
      if (system_calls::fstat(opened, &opened_status) != 0) {
        return close_with(opened, dos_error(Operation::kCreate, errno));
      }
      // Not the file of path_only, though nothing can rename a descriptor's own name: this /proc
      // is not what it says it is.
      if (!same_file_and_type(opened_status, status_seen)) return close_with(opened, kAccessDenied);
      *fd = opened;
      return 0;
    }
    if (errno != ENOENT) return dos_error(Operation::kCreate, errno);
  }
  const int opened = system_calls::open(name, access | O_NOFOLLOW | O_NONBLOCK, 0);
  if (opened < 0) return errno == ENOENT ? 0 : dos_error(Operation::kCreate, errno);
  if (system_calls::fstat(opened, &opened_status) != 0) {
    return close_with(opened, dos_error(Operation::kCreate, errno));
  }
  // Another file has the name now: it is opened again from the start.
  if (!same_file_and_type(opened_status, status_seen)) return close_with(opened, 0);
  *fd = opened;
  return 0;
}

// Opens the name for writing, and reading where the rules ask, truncating nothing: a file that
// the call makes (*made), or else the plain file that the name leads to. That one is checked
// first through a descriptor that opens nothing (O_PATH, never through a link), and only then
// opened (reopen), so that what is opened is what was checked: a FIFO's reader or a device
// never notices a refused name. *fd stays -1 when the name went away meanwhile.
uint16_t open_named(const char* name, FileRules rules, int* fd, struct stat* status,
                    bool* made) {
  const int access = (rules.read_back ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
  *fd = system_calls::open(name, access | O_CREAT | O_EXCL, rules.owner_only ? 0600 : 0666);
  *made = *fd >= 0;
  if (*fd >= 0) {
    if (system_calls::fstat(*fd, status) == 0) return 0;
    const uint16_t error = dos_error(Operation::kCreate, errno);
    system_calls::close(*fd);
    *fd = -1;
    return error;
  }
  if (errno != EEXIST) return dos_error(Operation::kCreate, errno);
  const int path_only = system_calls::open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (path_only < 0) return errno == ENOENT ? 0 : dos_error(Operation::kCreate, errno);
  if (system_calls::fstat(path_only, status) != 0) {
    return close_with(path_only, dos_error(Operation::kCreate, errno));
  }
  // The file lost its last name between the open and its fstat: another run deleted its
  // scratch file just then, and the name is opened again from the start.
  if (status->st_nlink == 0) return close_with(path_only, 0);
  if (const uint16_t refused = refusal(*status, rules); refused != 0) {
    return close_with(path_only, refused);
  }
  if (const uint16_t refused = mount_refusal(path_only, name); refused != 0) {
    return close_with(path_only, refused);
  }
  const uint16_t error = reopen(path_only, name, access, *status, fd);
  system_calls::close(path_only);
  return error;
}

// Puts the file under the private name back under its own name, replacing nothing. Where the
// file system cannot rename without replacing, it goes back only to a name that is free.
// A rename interrupted by a signal (on a FUSE file system, say) is made again, so that the
// file is not left under the private name for that.
void put_back(const char* private_name, const char* name, bool replacing) {
  if (!replacing) {
    while (system_calls::rename(private_name, name, RENAME_NOREPLACE) != 0 && errno == EINTR) {
    }
    return;
  }
  struct stat there;
  if (system_calls::lstat(name, &there) != 0 && errno == ENOENT) {
    while (system_calls::rename(private_name, name, 0) != 0 && errno == EINTR) {
    }
  }
}

uint16_t move_and_delete(const char* name, const char* private_name, int kept) {
  // Under the private name, new and unguessable, the file can no longer be renamed over or
  // made anew by anyone who does not know that name.
  bool replacing = false;
  if (system_calls::rename(name, private_name, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return dos_error(Operation::kDelete, errno);
    // A file system that cannot rename without replacing (some FUSE ones): nothing has the
    // private name, drawn for this run, so a plain rename replaces nothing there either.
    replacing = true;
    if (system_calls::rename(name, private_name, 0) != 0) {
      return dos_error(Operation::kDelete, errno);
    }
  }
  // What arrived is the run's own file only if it is the one the kept descriptor holds: that
  // one is still open, so no other file can have taken its numbers.
  struct stat of_kept;
  struct stat arrived;
  uint16_t error = 0;
  if (system_calls::fstat(kept, &of_kept) != 0 ||
      system_calls::lstat(private_name, &arrived) != 0) {
    error = dos_error(Operation::kDelete, errno);
  } else if (!same_file(of_kept, arrived)) {
    error = kFileNotFound;  // another file, renamed over the name or made anew there
  } else if (system_calls::unlink(private_name) != 0) {
    error = dos_error(Operation::kDelete, errno);
  } else {
    // The file went with its name; what its close could report no longer matters.
    system_calls::close(kept);
    return 0;
  }
  put_back(private_name, name, replacing);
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

uint16_t create(const char* name, FileRules rules, Handle* handle) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = -1;
    struct stat status;
    bool made = false;
    if (const uint16_t error = open_named(name, rules, &fd, &status, &made); error != 0) {
      return error;
    }
    if (fd < 0) continue;
    if (system_calls::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return close_with(fd, kSharingViolation);
      // A file system that cannot lock at all still gets its files written; any other failure
      // of the lock stops the run before the file is changed.
      if (errno != ENOLCK && errno != EOPNOTSUPP) {
        return close_with(fd, dos_error(Operation::kCreate, errno));
      }
    }
    // Under the lock the name must still lead to the file, with no second name: another run
    // may have deleted it, or made a new one in its place, between the open and the lock.
    struct stat by_name;
    if (system_calls::lstat(name, &by_name) != 0) {
      if (errno != ENOENT) return close_with(fd, dos_error(Operation::kCreate, errno));
      system_calls::close(fd);
      continue;
    }
    if (!same_file(by_name, status)) {
      system_calls::close(fd);
      continue;
    }
    if (by_name.st_nlink != 1) return close_with(fd, kAccessDenied);
    // Only now that the file is known to be the run's own is it changed. An owner-only file is
    // the owner's alone, one left by an earlier run and one made under a umask that takes the
    // owner's bits alike. A file system that has no modes (FAT through FUSE) refuses to
    // change them with ENOSYS or EOPNOTSUPP; a file that the run has just made there is its
    // own all the same.
    const bool owners_mode = (by_name.st_mode & 07777) == 0600;
    if (rules.owner_only && !owners_mode && system_calls::fchmod(fd, 0600) != 0 &&
        !(made && (errno == ENOSYS || errno == EOPNOTSUPP))) {
      return close_with(fd, dos_error(Operation::kCreate, errno));
    }
    // A new file is not truncated: on ext4 a truncation to 0 marks the file as one being
    // replaced, and its close then starts writing it out to disk at once, even the scratch
    // file that is already deleted by then. Side by side, 101 runs, zumbuild 11 ran at 1.033
    // of its floor so and at 1.160 with every file truncated, jatbuild 7 at 1.063 and 1.269,
    // zumbuild 4 at 1.041 and 2.116.
    if (by_name.st_size != 0 && system_calls::ftruncate(fd, 0) != 0) {
      return close_with(fd, dos_error(Operation::kCreate, errno));
    }
    *handle = fd;
    return 0;
  }
  // Other runs keep making and deleting the name.
  return kSharingViolation;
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

// The rewind begins the reading back, so it maps as a read: EIO there is 161, not 160.
uint16_t rewind(Handle handle) {
  return system_calls::lseek(static_cast<int>(handle), 0, SEEK_SET) < 0
             ? dos_error(Operation::kRead, errno)
             : 0;
}

// A close can bring the error of a write that the system put off (NFS reports it there), so it
// maps as a write: EIO is 160 and ENOSPC 101.
uint16_t close(Handle handle) {
  return system_calls::close(static_cast<int>(handle)) != 0
             ? dos_error(Operation::kWrite, errno)
             : 0;
}

// The second handle is taken as a file is opened, and fails as an open does (EMFILE, ENFILE), so
// it maps as a create.
uint16_t keep(Handle handle, Handle* kept) {
  const int fd = system_calls::dup(static_cast<int>(handle));
  if (fd < 0) return dos_error(Operation::kCreate, errno);
  *kept = fd;
  return 0;
}

uint16_t delete_by_private_name(const char* name, const char* private_name, Handle kept) {
  // Every signal that can be blocked is blocked while the file is under its private name, since
  // any that ends the run there would leave it under that name. A block that fails is the failure
  // of the deletion, before the file is moved; the restore gives back the mask that the block
  // reported, so it is not checked. sigfillset leaves out the two signals that the C library
  // keeps for its threads (32 and 33), which a kill still delivers and which end the run as any
  // other would, so every bit of the set is set instead; the system keeps SIGKILL and SIGSTOP.
  sigset_t every_signal;
  memset(&every_signal, 0xff, sizeof every_signal);
  sigset_t before;
  if (system_calls::sigprocmask(SIG_BLOCK, &every_signal, &before) != 0) {
    return dos_error(Operation::kDelete, errno);
  }
  const uint16_t error = move_and_delete(name, private_name, static_cast<int>(kept));
  system_calls::sigprocmask(SIG_SETMASK, &before, nullptr);
  return error;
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

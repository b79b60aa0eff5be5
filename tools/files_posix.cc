// The file calls on a POSIX system. Every descriptor is opened close-on-exec, so that no child
// of testset gets one. A file to be read is first checked through a descriptor that opens
// nothing (O_PATH, never through a link) and opened through that descriptor's entry in /proc, so
// that a FIFO or a device is never opened at all, nor anything that takes the name after that
// check; without such a /proc the name is opened again, and what it opens is compared with the
// file that was checked.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/magic.h>
#endif

#include "tools/file_calls.h"
#include "tools/files.h"

namespace files {
namespace {

namespace calls = system_calls;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#ifdef RENAME_NOREPLACE
constexpr unsigned int kNoReplace = RENAME_NOREPLACE;
#else
constexpr unsigned int kNoReplace = 1;  // refused with EINVAL, so the way of a link is taken
#endif

// Returns false so that callers can fail in one expression, as in `call == 0 || fail_errno(why)`.
// why is written without a check, so it must not be null.
bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

bool fail_errno(std::string* why) {
  return fail(why, reason(errno));
}

// What the file of a mode is, in words, for one that is no plain file.
const char* mode_words(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

// Sorts by the mode alone; FIFOs, devices and sockets all become kOther, which mode_words can
// still tell apart.
Kind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kPlain;
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISLNK(mode)) return Kind::kLink;
  return Kind::kOther;
}

// Random letters and digits for a name of our own.
std::string random_letters(size_t count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16] = {};
  if (count > sizeof bytes) count = sizeof bytes;
  if (getrandom(bytes, count, 0) != static_cast<ssize_t>(count)) {
    // Without random bytes the time and the pid still make a name that a retry can change.
    uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                    static_cast<uint64_t>(time(nullptr));
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 4));
  }
  std::string letters;
  for (size_t i = 0; i < count; ++i) letters += kLetters[bytes[i] % (sizeof kLetters - 1)];
  return letters;
}

#if defined(O_PATH) && defined(PROC_SUPER_MAGIC)
bool is_procfs(int fd) {
  struct statfs about;
  return calls::fstatfs(fd, &about) == 0 && about.f_type == PROC_SUPER_MAGIC;
}
#endif

// /proc/self/fd opened as a folder, once fstatfs has shown that /proc and the folder are procfs:
// each entry there opens the file that its descriptor holds, whatever has its name by now. Not
// ok where there is no such folder (no /proc, or a /proc that is a plain folder or another file
// system, whose entries could lead anywhere, and whose self could lead to another process's
// folder in a procfs mounted elsewhere: self/fd is opened inside a /proc that is procfs, where
// self is always this process), or no descriptor is left for it (errno EMFILE or ENFILE then).
// It is opened for each file, not kept, so that it takes no descriptor between two.
int own_descriptors() {
#if defined(O_PATH) && defined(PROC_SUPER_MAGIC)
  const int proc = calls::openat(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (proc < 0) return -1;
  int fd = -1;
  int error = 0;
  if (is_procfs(proc)) {
    fd = calls::openat(proc, "self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) error = errno;
  }
  ::close(proc);
  if (fd >= 0 && !is_procfs(fd)) {
    ::close(fd);
    fd = -1;
  }
  errno = error;
  return fd;
#else
  errno = 0;
  return -1;
#endif
}

}  // namespace

Held::~Held() {
  if (fd_ >= 0) ::close(fd_);
}

// The descriptor held so far is closed before the new one is taken. Without the self check, moving
// a Held onto itself would close the descriptor and then keep its stale number.
Held& Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// Hands the descriptor to the caller, who must now close it; the -1 left behind keeps the
// destructor from closing it again.
int Held::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// The text is copied into a string at once, since a later strerror call may reuse its buffer.
std::string reason(int error_number) {
  return strerror(error_number);
}

Held open_folder(const std::string& path, bool make, std::string* why,
                 std::vector<std::string>* made) {
  if (path.empty()) {
    fail(why, "an empty name");
    return Held();
  }
  if (make) {
    // Each folder above is made in turn, as mkdir -p makes them; one that is there is fine.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
      std::string above = path.substr(0, at);
      if (calls::mkdirat(AT_FDCWD, above.c_str(), 0777) == 0) {
        if (made != nullptr) made->push_back(above);
      } else if (errno != EEXIST) {
        fail(why, "cannot make " + above + ": " + reason(errno));
        return Held();
      }
      if (at == std::string::npos) break;
    }
  }
  Held folder(calls::openat(AT_FDCWD, path.c_str(), kFolderFlags, 0));
  if (!folder.ok())
    fail(why, errno == ENOTDIR ? path + " is no folder" : path + ": " + reason(errno));
  return folder;
}

Held adopt_folder(int fd, std::string* why) {
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    fail(why, "descriptor " + std::to_string(fd) + ": " + reason(fd < 0 ? EBADF : errno));
    return Held();
  }
  if (!S_ISDIR(status.st_mode)) {
    fail(why, "descriptor " + std::to_string(fd) + " is " +
                  (S_ISREG(status.st_mode) ? "a plain file" : mode_words(status.st_mode)) +
                  ", not a folder");
    return Held();
  }
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
    fail(why, "descriptor " + std::to_string(fd) + ": " + reason(errno));
    return Held();
  }
  return Held(fd);
}

bool remove_empty_folder(const std::string& path, std::string* why) {
  return calls::unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR) == 0 ||
         fail(why, path + ": " + reason(errno));
}

Held open_folder_at(int dir, std::string_view name, bool make, std::string* why, bool* made) {
  std::string step(name);
  if (made != nullptr) *made = false;
  if (make) {
    if (calls::mkdirat(dir, step.c_str(), 0777) == 0) {
      if (made != nullptr) *made = true;
    } else if (errno != EEXIST) {
      fail(why, "cannot make " + step + ": " + reason(errno));
      return Held();
    }
  }
  Held folder(calls::openat(dir, step.c_str(), kFolderFlags | O_NOFOLLOW, 0));
  if (!folder.ok()) {
    Kind kind = errno == ELOOP || errno == ENOTDIR ? kind_of(dir, step.c_str()) : Kind::kUnknown;
    fail(why, step + ": " +
                  (kind == Kind::kLink ? std::string("a symbolic link, which is not followed")
                   : kind == Kind::kPlain || kind == Kind::kOther ? std::string("no folder")
                                                                  : reason(errno)));
  }
  return folder;
}

Held open_folders_at(int dir, std::string_view path, bool make, std::string* why) {
  // Works on a duplicate, so the caller's dir stays open when at moves on. An empty path gives
  // back this duplicate of dir itself.
  Held at(fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!at.ok()) fail_errno(why);
  size_t start = 0;
  while (at.ok() && start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    Held next = open_folder_at(at.fd(), path.substr(start, end - start), make, why);
    // open_folder_at names only its own step, so the path before it is put in front: if b fails in
    // a/b/c, start is 2 and the text begins with "a/b: ".
    if (!next.ok()) *why = std::string(path.substr(0, start)) + *why;
    // Closes the parent, which is no longer needed once the child is open. A failed next makes at
    // not ok, which ends the loop and is what the caller gets.
    at = std::move(next);
    start = end + 1;
  }
  return at;
}

Kind kind_of(int dir, const char* name) {
  struct stat status;
  if (calls::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Kind::kMissing : Kind::kUnknown;
  }
  return kind_of_mode(status.st_mode);
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kMissing:
      return "missing";
    case Kind::kPlain:
      return "a plain file";
    case Kind::kFolder:
      return "a folder";
    case Kind::kLink:
      return "a symbolic link";
    case Kind::kOther:
      return "a FIFO, a device or a socket";  // kind_of tells them apart no further
    case Kind::kUnknown:
      break;
  }
  return "of a kind the system does not tell";
}

Held open_plain(int dir, const char* name, std::string* why, bool* missing) {
  if (missing != nullptr) *missing = false;
  struct stat seen;
  Held path_only;
  Held descriptors(own_descriptors());
  // No descriptor left is the system's refusal, not a /proc to do without: /proc is held while
  // its self/fd is opened, so one descriptor short would have been taken for that.
  if (!descriptors.ok() && (errno == EMFILE || errno == ENFILE)) {
    fail_errno(why);
    return Held();
  }
  if (descriptors.ok()) {
#ifdef O_PATH
    path_only = Held(calls::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!path_only.ok() || calls::fstat(path_only.fd(), &seen) != 0) {
      if (missing != nullptr) *missing = !path_only.ok() && errno == ENOENT;
      fail_errno(why);
      return Held();
    }
#endif
  } else if (calls::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    fail_errno(why);
    return Held();
  }
  if (!S_ISREG(seen.st_mode)) {
    fail(why, std::string(mode_words(seen.st_mode)) + ", not a plain file");
    return Held();
  }
  // What was looked at is opened through its descriptor's own entry in /proc, so no name is
  // followed again. Without such a /proc the name is opened again: should it lead elsewhere by
  // now, O_NONBLOCK keeps a FIFO from blocking and the fstat of the opened file refuses it.
  constexpr int kReading = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  Held file(path_only.ok() ? calls::openat(descriptors.fd(),
                                          std::to_string(path_only.fd()).c_str(), kReading, 0)
                          : calls::openat(dir, name, kReading | O_NOFOLLOW, 0));
  descriptors = Held();
  path_only = Held();
  struct stat opened;
  if (!file.ok() || calls::fstat(file.fd(), &opened) != 0) {
    fail(why, errno == ELOOP ? "a symbolic link, not a plain file" : reason(errno));
    return Held();
  }
  if ((opened.st_mode & S_IFMT) != (seen.st_mode & S_IFMT) || opened.st_ino != seen.st_ino ||
      opened.st_dev != seen.st_dev) {
    fail(why, "changed while it was opened");
    return Held();
  }
  int flags = fcntl(file.fd(), F_GETFL);
  if (flags < 0 || fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail_errno(why);
    return Held();
  }
  return file;
}

Held open_plain(const char* path, std::string* why) {
  return open_plain(AT_FDCWD, path, why);
}

Held create_new(int dir, const char* name, bool executable, std::string* why) {
  Held file(calls::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          executable ? 0777 : 0666));
  if (!file.ok()) fail(why, std::string(name) + ": " + reason(errno));
  return file;
}

bool write_all(int fd, std::string_view bytes, std::string* why) {
  while (!bytes.empty()) {
    ssize_t written = calls::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written == 0 ? fail(why, reason(EIO)) : fail_errno(why);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool write_new(int dir, const char* name, std::string_view bytes, bool executable,
               std::string* why) {
  Held file = create_new(dir, name, executable, why);
  if (!file.ok()) return false;
  // close is checked because some file systems report a failed write only then. release comes
  // first, so the destructor does not close the same number twice.
  if (!write_all(file.fd(), bytes, why) || ::close(file.release()) != 0) {
    // When close fails, write_all has set no text and errno has the reason. This relies on why
    // being empty when the call begins.
    if (why->empty()) *why = reason(errno);
    *why = std::string(name) + ": " + *why;
    return false;
  }
  return true;
}

bool replace(int dir, const char* name, std::string_view bytes, std::string* why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string draft = std::string(".") + name + "." + random_letters(8);
    Held file(calls::openat(dir, draft.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.ok() && errno == EEXIST) continue;
    if (!file.ok()) return fail(why, std::string(name) + ": " + reason(errno));
    if (!write_all(file.fd(), bytes, why) || ::close(file.release()) != 0 ||
        calls::renameat(dir, draft.c_str(), dir, name, 0) != 0) {
      std::string text = why->empty() ? reason(errno) : *why;
      calls::unlinkat(dir, draft.c_str(), 0);
      return fail(why, std::string(name) + ": " + text);
    }
    return true;
  }
  return fail(why, std::string(name) + ": no free name for its draft");
}

int64_t read_some(int fd, void* into, size_t most, std::string* why) {
  for (;;) {
    ssize_t got = calls::read(fd, into, most);
    if (got >= 0) return got;
    if (errno != EINTR) {
      fail_errno(why);
      return -1;
    }
  }
}

bool seek(int fd, int64_t offset, int whence, int64_t* at, std::string* why) {
  off_t moved = lseek(fd, static_cast<off_t>(offset), whence);
  if (moved < 0) return fail_errno(why);
  *at = static_cast<int64_t>(moved);
  return true;
}

bool truncate(int fd, std::string* why) {
  return calls::ftruncate(fd, 0) == 0 || fail_errno(why);
}

std::FILE* open_stream(Held* file, std::string* why) {
  std::FILE* stream = fdopen(file->fd(), "rb");
  if (stream == nullptr) {
    fail_errno(why);
    return nullptr;
  }
  // Released only once the stream exists, as fclose will then close the descriptor; on failure
  // file still owns it.
  file->release();
  return stream;
}

bool sync(int fd, std::string* why) {
  return calls::fsync(fd) == 0 || fail_errno(why);
}

bool size_of(int fd, uint64_t* size, std::string* why) {
  struct stat status;
  if (calls::fstat(fd, &status) != 0) return fail_errno(why);
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool is_executable(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && (status.st_mode & S_IXUSR) != 0;
}

bool names_in(int dir, std::vector<std::string>* names, std::string* why) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the caller's
  // dir stays open.
  int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) ::close(copy);
    return fail_errno(why);
  }
  // A duplicate shares its offset with dir, so without this a second listing of the same folder
  // would start where the first one ended.
  rewinddir(listing);
  errno = 0;
  while (const dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names->push_back(name);
    // readdir returns null both at the end and on an error, and only errno tells them apart; it is
    // cleared before each call, as the work in the loop may have set it.
    errno = 0;
  }
  int error = errno;
  closedir(listing);
  return error == 0 || fail(why, reason(error));
}

bool remove_tree(int dir, const char* name, std::string* why) {
  if (calls::unlinkat(dir, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return fail(why, std::string(name) + ": " + reason(errno));
  Held folder(calls::openat(dir, name, kFolderFlags | O_NOFOLLOW, 0));
  if (!folder.ok()) return fail(why, std::string(name) + ": " + reason(errno));
  if (!remove_all_in(folder.fd(), why)) return fail(why, std::string(name) + "/" + *why);
  return calls::unlinkat(dir, name, AT_REMOVEDIR) == 0 ||
         fail(why, std::string(name) + ": " + reason(errno));
}

bool remove_all_in(int folder, std::string* why) {
  std::vector<std::string> names;
  if (!names_in(folder, &names, why)) return false;
  for (const std::string& inside : names) {
    if (!remove_tree(folder, inside.c_str(), why)) return false;
  }
  return true;
}

bool remove(int dir, const char* name, bool folder, std::string* why) {
  return calls::unlinkat(dir, name, folder ? AT_REMOVEDIR : 0) == 0 || fail_errno(why);
}

bool rename(int from_dir, const char* from, int to_dir, const char* to, bool replace,
            std::string* why) {
  if (replace) return calls::renameat(from_dir, from, to_dir, to, 0) == 0 || fail_errno(why);
  if (calls::renameat(from_dir, from, to_dir, to, kNoReplace) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return fail_errno(why);
  // A file system without the flag: a link, which never replaces, then the old name goes.
  if (calls::linkat(from_dir, from, to_dir, to) != 0) return fail_errno(why);
  return calls::unlinkat(from_dir, from, 0) == 0 || fail_errno(why);
}

bool identity_of(int fd, Identity* identity) {
  struct stat status;
  if (calls::fstat(fd, &status) != 0) return false;
  *identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

bool identity_at(int dir, const char* name, Identity* identity, std::string* why) {
  struct stat status;
  if (calls::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(why);
  *identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

bool size_at(int dir, const char* name, uint64_t* size) {
  struct stat status;
  if (calls::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

Held make_private_folder(int dir, const char* prefix, std::string* name, std::string* why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *name = std::string(prefix) + random_letters(8);
    if (calls::mkdirat(dir, name->c_str(), 0700) == 0) {
      Held folder = open_folder_at(dir, *name, false, why);
      // Made but not opened (no descriptor was left, say): it goes again at once.
      if (!folder.ok()) calls::unlinkat(dir, name->c_str(), AT_REMOVEDIR);
      return folder;
    }
    if (errno != EEXIST) break;
  }
  fail(why, errno == EEXIST ? std::string("no free name") : reason(errno));
  return Held();
}

std::string private_name(const char* prefix) {
  return std::string(prefix) + random_letters(8);
}

Held make_private_folder_named(int dir, const std::string& name, bool* taken, std::string* why) {
  *taken = false;
  if (calls::mkdirat(dir, name.c_str(), 0700) == 0) {
    Held folder = open_folder_at(dir, name, false, why);
    // Made but not opened (no descriptor was left, say): it goes again at once.
    if (!folder.ok()) calls::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    return folder;
  }
  *taken = errno == EEXIST;
  fail_errno(why);
  return Held();
}

bool is_own(int fd, std::string* why) {
  struct stat status;
  if (calls::fstat(fd, &status) != 0) return fail_errno(why);
  if (status.st_uid != geteuid()) {
    return fail(why, "owned by user " + std::to_string(status.st_uid) + ", not by you");
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return fail(why, "others may write it");
  if (S_ISREG(status.st_mode) && status.st_nlink != 1) {
    return fail(why, "it has " + std::to_string(status.st_nlink) + " names");
  }
  return true;
}

Held open_own_file(int dir, const char* name, std::string* why) {
  struct stat before;
  bool there = calls::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) {
    fail_errno(why);
    return Held();
  }
  if (there && !S_ISREG(before.st_mode)) {
    fail(why, std::string(mode_words(before.st_mode)) + ", not a plain file");
    return Held();
  }
  // O_NONBLOCK keeps a FIFO put there meanwhile from blocking the open; the fstat refuses it.
  Held file(calls::openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  struct stat after;
  if (!file.ok() || calls::fstat(file.fd(), &after) != 0) {
    fail(why, errno == ELOOP ? "a symbolic link, not a plain file" : reason(errno));
    return Held();
  }
  if (!S_ISREG(after.st_mode) ||
      (there && (after.st_ino != before.st_ino || after.st_dev != before.st_dev))) {
    fail(why, "changed while it was opened");
    return Held();
  }
  if (!is_own(file.fd(), why)) return Held();
  int flags = fcntl(file.fd(), F_GETFL);
  if (flags < 0 || fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail_errno(why);
    return Held();
  }
  return file;
}

bool can_write(int dir, std::string* why) {
#ifdef O_TMPFILE
  int probe = calls::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return true;
  }
  // A file system that makes no unnamed files says so with EOPNOTSUPP (EISDIR before Linux
  // 3.11); any other error is the answer.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail_errno(why);
#endif
  return faccessat(dir, ".", W_OK, AT_EACCESS) == 0 || fail_errno(why);
}

bool try_lock(int fd, bool* taken, std::string* why) {
  *taken = false;
  while (calls::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) *taken = true;
    return fail_errno(why);
  }
  return true;
}

}  // namespace files

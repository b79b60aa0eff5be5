// The file calls of testset_seam, the testset of the fault tests: those of the system, except
// where the plan in $TESTSET_FILE_FAULTS says otherwise. The plan is read at the first call; it
// is comma-separated faults, each OPERATION:NAME:CALL:ACTION:
//   OPERATION  open, mkdir, stat, statfs, read, write, truncate, sync, rename, link, unlink, lock,
//              any
//   NAME       the name the call is made on, without its folder (for rename and link, the new
//              name), or the name that its descriptor leads to; NAME* for every name that starts
//              with NAME, * for all
//   CALL       which call of that operation on that name, counted from 1, or * for every one
//   ACTION     an errno name (EIO, ENOSPC, EXDEV, ...): the call fails with it, unmade;
//              made: just before the call, another user's file is made at the name (in the new
//                name's folder for rename and link), as if it had come there meanwhile;
//              stop: once the call is made, testset stops itself (SIGSTOP) until continued;
//              fifo: once the call is made, the file at the name is renamed to NAME.moved and a
//                FIFO is made in its place, as if another process had swapped them meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tools/file_calls.h"

namespace {

enum class Operation {
  kOpen,
  kMkdir,
  kStat,
  kStatfs,
  kRead,
  kWrite,
  kTruncate,
  kSync,
  kRename,
  kLink,
  kUnlink,
  kLock,
  kAny,
};
constexpr const char* kOperationNames[] = {
    "open",     "mkdir", "stat",   "statfs", "read",   "write",
    "truncate", "sync",  "rename", "link",   "unlink", "lock",  "any",
};

enum class Action { kFail, kMade, kStop, kFifo };

struct Fault {
  Operation operation = Operation::kAny;
  std::string name;  // a name, or a start of names with * after it
  long call = 0;     // 0 for every call
  Action action = Action::kFail;
  int error = 0;
  long calls_seen = 0;
};

struct Named {
  const char* name;
  int number;
};
constexpr Named kErrors[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC},       {"EXDEV", EXDEV},   {"EINTR", EINTR},
    {"EACCES", EACCES}, {"EPERM", EPERM},         {"ENOENT", ENOENT}, {"EEXIST", EEXIST},
    {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS},       {"EMFILE", EMFILE}, {"EROFS", EROFS},
    {"EDQUOT", EDQUOT}, {"ENOTEMPTY", ENOTEMPTY},
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

// A plan that cannot be read stops the run at once: a test with a typo must not pass.
[[noreturn]] void bad_plan(const std::string& why) {
  std::string line = "testset_seam: " + why + "\n";
  (void)!::write(2, line.data(), line.size());
  std::_Exit(125);
}

std::vector<Fault>& faults() {
  static std::vector<Fault>* plan = [] {
    auto* read = new std::vector<Fault>;
    const char* text = std::getenv("TESTSET_FILE_FAULTS");
    if (text == nullptr || *text == '\0') return read;
    for (const std::string& entry : split(text, ',')) {
      std::vector<std::string> parts = split(entry, ':');
      if (parts.size() != 4) bad_plan("not OPERATION:NAME:CALL:ACTION: " + entry);
      Fault fault;
      bool known = false;
      for (size_t at = 0; at < std::size(kOperationNames); ++at) {
        if (parts[0] == kOperationNames[at]) {
          fault.operation = static_cast<Operation>(at);
          known = true;
        }
      }
      if (!known) bad_plan("unknown operation: " + parts[0]);
      fault.name = parts[1];
      fault.call = parts[2] == "*" ? 0 : std::atol(parts[2].c_str());
      if (parts[2] != "*" && fault.call < 1) bad_plan("unknown call: " + parts[2]);
      if (parts[3] == "made") {
        fault.action = Action::kMade;
      } else if (parts[3] == "stop") {
        fault.action = Action::kStop;
      } else if (parts[3] == "fifo") {
        fault.action = Action::kFifo;
      } else {
        for (const Named& error : kErrors) {
          if (parts[3] == error.name) fault.error = error.number;
        }
        if (fault.error == 0) bad_plan("unknown action: " + parts[3]);
      }
      read->push_back(fault);
    }
    return read;
  }();
  return *plan;
}

bool matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*") return true;
  if (!pattern.empty() && pattern.back() == '*') {
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == name;
}

std::string last_part(const char* path) {
  std::string named = path;
  return named.substr(named.rfind('/') + 1);
}

// The path of the file behind a descriptor.
std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length < 0) return "";
  std::string path(target, static_cast<size_t>(length));
  const std::string deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

// The name of the file behind a descriptor, without its folder.
std::string name_of(int fd) {
  std::string path = path_of(fd);
  return path.substr(path.rfind('/') + 1);
}

// The faults that one call meets, found before it is made.
class Call {
 public:
  // dir is the folder of a name; for a call on a descriptor, path is where the file is.
  Call(Operation operation, const std::string& name, int dir = -1, const std::string& path = "")
      : name_(name), dir_(dir), path_(path) {
    // verify proves files on several threads at once, which count their calls here.
    static std::mutex counting;
    std::lock_guard<std::mutex> hold(counting);
    for (Fault& fault : faults()) {
      if (fault.operation != Operation::kAny && fault.operation != operation) continue;
      if (!matches(fault.name, name)) continue;
      ++fault.calls_seen;
      if (fault.call == 0 || fault.call == fault.calls_seen) met_.push_back(&fault);
    }
  }

  // Makes the call, unless a fault fails it unmade, with what comes before and after it.
  template <typename Make>
  auto made(Make make) const -> decltype(make()) {
    for (const Fault* fault : met_) {
      if (fault->action == Action::kFail) {
        errno = fault->error;
        return -1;
      }
      if (fault->action == Action::kMade) make_someone_elses();
    }
    decltype(make()) result = make();
    int error = errno;
    for (const Fault* fault : met_) {
      if (fault->action == Action::kStop) raise(SIGSTOP);
      if (fault->action == Action::kFifo) swap_in_fifo();
    }
    errno = error;
    return result;
  }

 private:
  void make_someone_elses() const {
    int fd = ::openat(dir_ < 0 ? AT_FDCWD : dir_, name_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const char kText[] = "someone else's\n";
    if (fd < 0 || ::write(fd, kText, sizeof kText - 1) != sizeof kText - 1) std::abort();
    ::close(fd);
  }

  void swap_in_fifo() const {
    int dir = dir_ < 0 ? AT_FDCWD : dir_;
    std::string name = dir_ < 0 && !path_.empty() ? path_ : name_;
    if (::renameat(dir, name.c_str(), dir, (name + ".moved").c_str()) != 0 ||
        ::mkfifoat(dir, name.c_str(), 0644) != 0) {
      std::abort();
    }
  }

  std::string name_;
  int dir_;
  std::string path_;
  std::vector<const Fault*> met_;
};

}  // namespace

namespace files::system_calls {

int openat(int dir, const char* name, int flags, mode_t mode) {
  return Call(Operation::kOpen, last_part(name), dir).made([&] {
    return ::openat(dir, name, flags, mode);
  });
}

int mkdirat(int dir, const char* name, mode_t mode) {
  return Call(Operation::kMkdir, last_part(name), dir).made([&] {
    return ::mkdirat(dir, name, mode);
  });
}

int fstatat(int dir, const char* name, struct stat* status, int flags) {
  return Call(Operation::kStat, last_part(name), dir).made([&] {
    return ::fstatat(dir, name, status, flags);
  });
}

int fstat(int fd, struct stat* status) {
  std::string path = path_of(fd);
  return Call(Operation::kStat, path.substr(path.rfind('/') + 1), -1, path).made([&] {
    return ::fstat(fd, status);
  });
}

int fstatfs(int fd, struct statfs* about) {
  return Call(Operation::kStatfs, name_of(fd)).made([&] { return ::fstatfs(fd, about); });
}

ssize_t read(int fd, void* bytes, size_t size) {
  return Call(Operation::kRead, name_of(fd)).made([&] { return ::read(fd, bytes, size); });
}

ssize_t write(int fd, const void* bytes, size_t size) {
  return Call(Operation::kWrite, name_of(fd)).made([&] { return ::write(fd, bytes, size); });
}

int ftruncate(int fd, off_t size) {
  return Call(Operation::kTruncate, name_of(fd)).made([&] { return ::ftruncate(fd, size); });
}

int fsync(int fd) {
  return Call(Operation::kSync, name_of(fd)).made([&] { return ::fsync(fd); });
}

int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  return Call(Operation::kRename, last_part(to), to_dir).made([&] {
    return ::renameat2(from_dir, from, to_dir, to, flags);
  });
}

int linkat(int from_dir, const char* from, int to_dir, const char* to) {
  return Call(Operation::kLink, last_part(to), to_dir).made([&] {
    return ::linkat(from_dir, from, to_dir, to, 0);
  });
}

int unlinkat(int dir, const char* name, int flags) {
  return Call(Operation::kUnlink, last_part(name), dir).made([&] {
    return ::unlinkat(dir, name, flags);
  });
}

int flock(int fd, int operation) {
  return Call(Operation::kLock, name_of(fd)).made([&] { return ::flock(fd, operation); });
}

}  // namespace files::system_calls

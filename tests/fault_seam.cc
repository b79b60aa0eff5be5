// The system calls of the fault tests' programs: those of the system, except where the plan
// says otherwise. A call is told to its file by the name it is given, or the name its
// descriptor leads to.
#include "tests/fault_seam.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/system_calls.h"

namespace fault_seam {
namespace {

enum class Operation {
  kOpen, kFstat, kLstat, kStatx, kFstatfs, kFlock, kFchmod, kFtruncate, kWrite, kRead, kLseek,
  kClose, kDup, kRename, kUnlink, kSigprocmask, kAny,
};
constexpr const char* kOperationNames[] = {
    "open",  "fstat", "lstat", "statx",  "fstatfs", "flock",       "fchmod", "ftruncate", "write",
    "read",  "lseek", "close", "dup",    "rename",  "unlink", "sigprocmask", "any",
};

enum class Action {
  kFail, kShort, kMore, kElsewhere, kNoMountRoot, kNoMountId, kSignal, kOver, kAnew, kGone, kStop,
};

struct Fault {
  Operation operation;
  std::string file;  // a name, or a start of names with * after it
  long call = 0;     // 0 for every call
  Action action;
  int error = 0;
  size_t short_size = 0;
  int signal = 0;
  std::string target;  // the name that over, anew and gone change, or that elsewhere opens
  // Counts the calls that match operation and file, whether or not this fault strikes them. With
  // "rename:tmp.tmp:1:EINVAL,rename:tmp.tmp:2:EIO" the first rename brings both counters to 1 and
  // meets only the first fault, the second brings both to 2 and meets only the second.
  long calls_seen = 0;
};

// Each Call holds pointers into this vector, so it must not grow or be cleared while one is alive;
// set_plan is to run before the program's calls begin.
std::vector<Fault> faults;
int log_fd = -1;

// A file made anew that shows the numbers of the one it replaced.
struct Renumbered {
  // The first pair is what the system reports for the new file, the second what renumber shows in
  // its place.
  dev_t device;
  ino_t file;
  dev_t old_device;
  ino_t old_file;
};
std::vector<Renumbered> renumbered;

struct Named {
  const char* name;
  int number;
};
constexpr Named kErrors[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},         {"EINTR", EINTR},   {"EINVAL", EINVAL},
    {"EBADF", EBADF},   {"ENOLCK", ENOLCK},   {"EOPNOTSUPP", EOPNOTSUPP},
    {"EFBIG", EFBIG},   {"EDQUOT", EDQUOT},   {"EPIPE", EPIPE},   {"EACCES", EACCES},
    {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"ENOSYS", ENOSYS}, {"EMFILE", EMFILE},
    {"EROFS", EROFS},   {"EBUSY", EBUSY},     {"EXDEV", EXDEV},
};
constexpr Named kSignals[] = {
    {"INT", SIGINT},       {"TERM", SIGTERM}, {"HUP", SIGHUP},   {"QUIT", SIGQUIT},
    {"KILL", SIGKILL},     {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"ALRM", SIGALRM},
    {"PROF", SIGPROF},     {"VTALRM", SIGVTALRM}, {"IO", SIGIO}, {"PWR", SIGPWR},
    {"XCPU", SIGXCPU},
    // The system's first two real-time signals, which the C library keeps for its threads.
    {"32", 32},            {"33", 33},
};

const Named* find(const Named* table, size_t size, const std::string& name) {
  for (size_t at = 0; at < size; ++at) {
    if (name == table[at].name) return &table[at];
  }
  return nullptr;
}

// The loop runs one step past the last character so that the final part is stored too. Empty parts
// are kept: "write:a::EIO" still gives four, and set_plan then refuses its empty call number.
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

// A star counts only at the end of a pattern: ".tmp.tmp.*" matches any name that starts with
// ".tmp.tmp.", but not "tmp.tmp". Without it the whole name must be equal.
bool matches(const std::string& pattern, const std::string& file) {
  if (!pattern.empty() && pattern.back() == '*') {
    return file.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == file;
}

// The folder of the process's descriptors in /proc, as /proc/self/fd or by the process's number.
bool is_descriptor_folder(const std::string& path) {
  const std::string fd = "/fd";
  return path.compare(0, 6, "/proc/") == 0 && path.size() > 9 &&
         path.compare(path.size() - fd.size(), fd.size(), fd) == 0 &&
         path.find('/', 6) == path.size() - fd.size();
}

// The name of the file behind a descriptor, without its folder; "proc" for /proc/self/fd.
std::string file_of(int fd) {
  if (fd == 1) return "stdout";
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return "";
  std::string path(target, static_cast<size_t>(length));
  if (is_descriptor_folder(path)) return "proc";
  // A file whose name is gone is told by the name it had.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path.substr(path.rfind('/') + 1);
}

// The name a path names; a descriptor's own entry in /proc names the file behind it.
std::string file_of(const char* path) {
  const std::string named = path;
  const std::string descriptors = "/proc/self/fd/";
  if (named.compare(0, descriptors.size(), descriptors) == 0) {
    return file_of(std::atoi(named.c_str() + descriptors.size()));
  }
  if (is_descriptor_folder(named)) return "proc";
  return named.substr(named.rfind('/') + 1);
}

// Inode numbers are unique only within one device, so both numbers must agree.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// While a descriptor holds a file, the system cannot give its inode number to another. The global
// fstat is used so that this search neither enters the log nor moves a fault's count.
bool held_by_a_descriptor(const struct stat& file) {
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat status;
    if (::fstat(fd, &status) == 0 && same_file(status, file)) return true;
  }
  return false;
}

void write_someone_elses(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The array ends with a zero byte that does not belong in the file, hence sizeof less 1 below:
  // 16 bytes of 17.
  const char kText[] = "someone else's\r\n";
  if (fd < 0 || ::write(fd, kText, sizeof kText - 1) != sizeof kText - 1) std::abort();
  ::close(fd);
}

// What a fault does to the folder, or to the process, once the call is made.
void act_after(const Fault& fault) {
  const std::string& name = fault.target;
  switch (fault.action) {
    case Action::kSignal:
      // kill, since raise refuses the two signals that the C library keeps for itself.
      kill(getpid(), fault.signal);
      break;
    case Action::kOver:
      write_someone_elses(name + ".other");
      if (::rename((name + ".other").c_str(), name.c_str()) != 0) std::abort();
      break;
    case Action::kAnew: {
      struct stat old;
      const bool had = ::lstat(name.c_str(), &old) == 0;
      ::unlink(name.c_str());
      write_someone_elses(name);
      struct stat made;
      if (had && !held_by_a_descriptor(old) && ::lstat(name.c_str(), &made) == 0) {
        renumbered.push_back({made.st_dev, made.st_ino, old.st_dev, old.st_ino});
      }
      break;
    }
    case Action::kGone:
      ::unlink(name.c_str());
      break;
    case Action::kStop:
      raise(SIGSTOP);
      break;
    case Action::kFail:
    case Action::kShort:
    case Action::kMore:
    case Action::kElsewhere:
    case Action::kNoMountRoot:
    case Action::kNoMountId:
      break;
  }
}

// The faults that one call meets, found before it is made.
class Call {
 public:
  // Building a Call is what counts and logs it, so a system call must build exactly one. The log
  // line is written before the call is made, and so is there even if a fault fails the call or a
  // signal ends the process.
  Call(Operation operation, const std::string& file) {
    if (log_fd >= 0) {
      const std::string line =
          std::string(kOperationNames[static_cast<int>(operation)]) + " " + file + "\n";
      if (::write(log_fd, line.data(), line.size()) < 0) std::abort();
    }
    for (Fault& fault : faults) {
      if (fault.operation != Operation::kAny && fault.operation != operation) continue;
      if (!matches(fault.file, file)) continue;
      ++fault.calls_seen;
      if (fault.call == 0 || fault.call == fault.calls_seen) met_.push_back(&fault);
    }
  }

  // The call fails unmade, errno set.
  bool fails() const {
    const Fault* fault = changing();
    if (fault == nullptr || fault->action != Action::kFail) return false;
    errno = fault->error;
    return true;
  }
  // The error of a failure that the call is made for all the same (a close), or 0.
  int error() const {
    const Fault* fault = changing();
    return fault != nullptr && fault->action == Action::kFail ? fault->error : 0;
  }
  size_t size(size_t asked) const {
    const Fault* fault = changing();
    return fault != nullptr && fault->action == Action::kShort && fault->short_size < asked
               ? fault->short_size
               : asked;
  }
  bool reports_more() const {
    const Fault* fault = changing();
    return fault != nullptr && fault->action == Action::kMore;
  }
  // The name that an open opens instead of its own, or nullptr.
  const char* elsewhere() const {
    const Fault* fault = changing();
    return fault != nullptr && fault->action == Action::kElsewhere ? fault->target.c_str()
                                                                   : nullptr;
  }
  // What a statx shows less of: the mount-root attribute, or the mount's number.
  void hide_from(struct statx* status) const {
    for (const Fault* fault : met_) {
      if (fault->action == Action::kNoMountRoot) {
        status->stx_attributes_mask &= ~static_cast<uint64_t>(STATX_ATTR_MOUNT_ROOT);
        status->stx_attributes &= ~static_cast<uint64_t>(STATX_ATTR_MOUNT_ROOT);
      }
      if (fault->action == Action::kNoMountId) status->stx_mask &= ~STATX_MNT_ID;
    }
  }
  // Once the call is made: errno stays what the call left.
  void after() const {
    const int error = errno;
    for (const Fault* fault : met_) act_after(*fault);
    errno = error;
  }

 private:
  const Fault* changing() const {
    for (const Fault* fault : met_) {
      if (fault->action == Action::kFail || fault->action == Action::kShort ||
          fault->action == Action::kMore || fault->action == Action::kElsewhere) {
        return fault;
      }
    }
    return nullptr;
  }

  std::vector<const Fault*> met_;
};

// A call made unless it fails unmade, then what follows it either way.
template <typename Make>
auto made(const Call& call, Make make) -> decltype(make()) {
  // The result starts as -1, the failure value of all the calls wrapped here; fails() has set
  // errno by the time it is returned.
  decltype(make()) result = -1;
  if (!call.fails()) result = make();
  call.after();
  return result;
}

void renumber(struct stat* status) {
  for (const Renumbered& file : renumbered) {
    if (status->st_dev == file.device && status->st_ino == file.file) {
      status->st_dev = file.old_device;
      status->st_ino = file.old_file;
    }
  }
}

}  // namespace

std::string set_plan(const std::string& plan) {
  faults.clear();
  renumbered.clear();
  if (plan == "-") return "";
  for (const std::string& entry : split(plan, ',')) {
    std::vector<std::string> parts = split(entry, ':');
    if (parts.size() != 4) return "not OPERATION:FILE:CALL:ACTION: " + entry;
    Fault fault;
    bool known = false;
    for (size_t at = 0; at < std::size(kOperationNames); ++at) {
      if (parts[0] == kOperationNames[at]) {
        fault.operation = static_cast<Operation>(at);
        known = true;
      }
    }
    if (!known) return "unknown operation: " + parts[0];
    fault.file = parts[1];
    fault.call = parts[2] == "*" ? 0 : std::atol(parts[2].c_str());
    if (parts[2] != "*" && fault.call < 1) return "unknown call: " + parts[2];
    const std::string& action = parts[3];
    fault.target = fault.file;
    if (action.rfind("short=", 0) == 0) {
      fault.action = Action::kShort;
      fault.short_size = static_cast<size_t>(std::atol(action.c_str() + 6));
    } else if (action == "more") {
      fault.action = Action::kMore;
    } else if (action.rfind("elsewhere=", 0) == 0) {
      fault.action = Action::kElsewhere;
      fault.target = action.substr(10);
    } else if (action == "nomountroot") {
      fault.action = Action::kNoMountRoot;
    } else if (action == "nomountid") {
      fault.action = Action::kNoMountId;
    } else if (action.rfind("signal=", 0) == 0) {
      fault.action = Action::kSignal;
      const Named* signal = find(kSignals, std::size(kSignals), action.substr(7));
      if (signal == nullptr) return "unknown signal: " + action;
      fault.signal = signal->number;
    } else if (action == "over" || action.rfind("over=", 0) == 0) {
      fault.action = Action::kOver;
      if (action != "over") fault.target = action.substr(5);
    } else if (action == "anew") {
      fault.action = Action::kAnew;
    } else if (action == "gone") {
      fault.action = Action::kGone;
    } else if (action == "stop") {
      fault.action = Action::kStop;
    } else {
      fault.action = Action::kFail;
      const Named* error = find(kErrors, std::size(kErrors), action);
      if (error == nullptr) return "unknown action: " + action;
      fault.error = error->number;
    }
    const bool changes_a_name = fault.action == Action::kOver || fault.action == Action::kAnew ||
                                fault.action == Action::kGone;
    if (changes_a_name && fault.target.find('*') != std::string::npos) {
      return "a name to change is needed: " + entry;
    }
    faults.push_back(fault);
  }
  return "";
}

void log_calls_to(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  // Far from the descriptors the programs take, so that none of theirs changes its number.
  log_fd = fcntl(fd, F_DUPFD_CLOEXEC, 100);
  ::close(fd);
  if (log_fd < 0) std::abort();
}

}  // namespace fault_seam

namespace platform::system_calls {

using fault_seam::Call;
using fault_seam::Operation;

int open(const char* path, int flags, mode_t mode) {
  const Call call(Operation::kOpen, fault_seam::file_of(path));
  return fault_seam::made(call, [&] {
    return ::open(call.elsewhere() != nullptr ? call.elsewhere() : path, flags, mode);
  });
}

// An open through the folder of descriptors is an open of the file behind that descriptor;
// that folder itself is opened as self/fd inside /proc.
int openat(int folder, const char* name, int flags) {
  const bool through_proc = fault_seam::file_of(folder) == "proc";
  const std::string file = through_proc && std::strcmp(name, "self/fd") == 0 ? "proc"
                           : through_proc ? fault_seam::file_of(std::atoi(name))
                                          : fault_seam::file_of(name);
  const Call call(Operation::kOpen, file);
  return fault_seam::made(call, [&] {
    if (call.elsewhere() != nullptr) return ::open(call.elsewhere(), flags);
    return ::openat(folder, name, flags);
  });
}

int fstat(int fd, struct stat* status) {
  const int result = fault_seam::made(Call(Operation::kFstat, fault_seam::file_of(fd)),
                                      [&] { return ::fstat(fd, status); });
  // Only a call that succeeded has filled the status; after a failure there is nothing to
  // renumber.
  if (result == 0) fault_seam::renumber(status);
  return result;
}

int lstat(const char* path, struct stat* status) {
  const int result = fault_seam::made(Call(Operation::kLstat, fault_seam::file_of(path)),
                                      [&] { return ::lstat(path, status); });
  if (result == 0) fault_seam::renumber(status);
  return result;
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status) {
  const Call call(Operation::kStatx, path[0] == '\0' ? fault_seam::file_of(folder)
                                                     : fault_seam::file_of(path));
  const int result =
      fault_seam::made(call, [&] { return ::statx(folder, path, flags, mask, status); });
  if (result == 0) call.hide_from(status);
  return result;
}

int fstatfs(int fd, struct statfs* status) {
  return fault_seam::made(Call(Operation::kFstatfs, fault_seam::file_of(fd)),
                          [&] { return ::fstatfs(fd, status); });
}

int flock(int fd, int operation) {
  return fault_seam::made(Call(Operation::kFlock, fault_seam::file_of(fd)),
                          [&] { return ::flock(fd, operation); });
}

int fchmod(int fd, mode_t mode) {
  return fault_seam::made(Call(Operation::kFchmod, fault_seam::file_of(fd)),
                          [&] { return ::fchmod(fd, mode); });
}

int ftruncate(int fd, off_t size) {
  return fault_seam::made(Call(Operation::kFtruncate, fault_seam::file_of(fd)),
                          [&] { return ::ftruncate(fd, size); });
}

ssize_t write(int fd, const void* bytes, size_t size) {
  // The Call has a name because the lambda asks it for the size and the report, and both must come
  // from the same faults that made() uses.
  const Call call(Operation::kWrite, fault_seam::file_of(fd));
  return fault_seam::made(call, [&] {
    const ssize_t written = ::write(fd, bytes, call.size(size));
    // The bytes are really written and only the count is wrong: 128 written are reported as 129.
    return written >= 0 && call.reports_more() ? written + 1 : written;
  });
}

ssize_t read(int fd, void* bytes, size_t size) {
  const Call call(Operation::kRead, fault_seam::file_of(fd));
  return fault_seam::made(call, [&] { return ::read(fd, bytes, call.size(size)); });
}

off_t lseek(int fd, off_t offset, int whence) {
  return fault_seam::made(Call(Operation::kLseek, fault_seam::file_of(fd)),
                          [&] { return ::lseek(fd, offset, whence); });
}

int close(int fd) {
  // Built before the close, as the descriptor's link, and with it the file's name, is gone
  // afterwards.
  const Call call(Operation::kClose, fault_seam::file_of(fd));
  // A failed close has closed the descriptor all the same, as on Linux.
  const int error = call.error();
  int result = ::close(fd);
  call.after();
  // This comes after after(), which puts back the errno of the real close and would overwrite the
  // planned one.
  if (error != 0) {
    errno = error;
    result = -1;
  }
  return result;
}

int dup(int fd) {
  // Gives the lowest free descriptor, as dup does, but marked to close on exec.
  return fault_seam::made(Call(Operation::kDup, fault_seam::file_of(fd)),
                          [&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int rename(const char* from, const char* to, unsigned int flags) {
  return fault_seam::made(Call(Operation::kRename, fault_seam::file_of(from)), [&] {
    return flags == 0 ? ::renameat(AT_FDCWD, from, AT_FDCWD, to)
                      : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
  });
}

int unlink(const char* path) {
  return fault_seam::made(Call(Operation::kUnlink, fault_seam::file_of(path)),
                          [&] { return ::unlink(path); });
}

// The signal mask belongs to no file: its faults are planned for the file *. It is set by the
// system call itself, as the programs set it, which takes the C library's own two signals too.
int sigprocmask(int how, const sigset_t* set, sigset_t* before) {
  return fault_seam::made(Call(Operation::kSigprocmask, ""), [&] {
    return static_cast<int>(::syscall(SYS_rt_sigprocmask, how, set, before, (_NSIG - 1) / 8));
  });
}

}  // namespace platform::system_calls

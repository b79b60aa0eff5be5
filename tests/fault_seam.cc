// The system calls of the fault tests' programs: those of the system, except where the plan
// says otherwise. A call is told to its file by the name its descriptor leads to.
#include "tests/fault_seam.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/system_calls.h"

namespace fault_seam {
namespace {

enum class Operation { kWrite, kRead, kClose, kFlock, kRename };
enum class Action { kFail, kShort, kMore, kInterrupt, kOver };

struct Fault {
  Operation operation;
  std::string file;
  long call = 0;  // 0 for every call
  Action action;
  int error = 0;
  size_t short_size = 0;
  long calls_seen = 0;
};

std::vector<Fault> faults;

struct NamedError {
  const char* name;
  int error;
};
constexpr NamedError kErrors[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EINTR", EINTR},   {"EINVAL", EINVAL},
    {"EBADF", EBADF},   {"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EFBIG", EFBIG},
    {"EDQUOT", EDQUOT}, {"EPIPE", EPIPE},   {"EACCES", EACCES},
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

// The name of the file behind a descriptor, without its folder.
std::string file_of(int fd) {
  if (fd == 1) return "stdout";
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return "";
  std::string path(target, static_cast<size_t>(length));
  return path.substr(path.rfind('/') + 1);
}

// The fault that this call meets, if any; every fault counts the calls that match it.
const Fault* fault_for(Operation operation, const std::string& file) {
  const Fault* met = nullptr;
  for (Fault& fault : faults) {
    if (fault.operation != operation || fault.file != file) continue;
    ++fault.calls_seen;
    if (met == nullptr && (fault.call == 0 || fault.call == fault.calls_seen)) met = &fault;
  }
  return met;
}

const Fault* fault_for(Operation operation, int fd) {
  if (faults.empty()) return nullptr;
  return fault_for(operation, file_of(fd));
}

}  // namespace

std::string set_plan(const std::string& plan) {
  faults.clear();
  if (plan == "-") return "";
  for (const std::string& entry : split(plan, ',')) {
    std::vector<std::string> parts = split(entry, ':');
    if (parts.size() != 4) return "not OPERATION:FILE:CALL:ACTION: " + entry;
    Fault fault;
    const std::string& operation = parts[0];
    if (operation == "write") {
      fault.operation = Operation::kWrite;
    } else if (operation == "read") {
      fault.operation = Operation::kRead;
    } else if (operation == "close") {
      fault.operation = Operation::kClose;
    } else if (operation == "flock") {
      fault.operation = Operation::kFlock;
    } else if (operation == "rename") {
      fault.operation = Operation::kRename;
    } else {
      return "unknown operation: " + operation;
    }
    fault.file = parts[1];
    fault.call = parts[2] == "*" ? 0 : std::atol(parts[2].c_str());
    if (parts[2] != "*" && fault.call < 1) return "unknown call: " + parts[2];
    const std::string& action = parts[3];
    if (action.rfind("short=", 0) == 0) {
      fault.action = Action::kShort;
      fault.short_size = static_cast<size_t>(std::atol(action.c_str() + 6));
    } else if (action == "more") {
      fault.action = Action::kMore;
    } else if (action == "interrupt") {
      fault.action = Action::kInterrupt;
    } else if (action == "over") {
      fault.action = Action::kOver;
    } else {
      fault.action = Action::kFail;
      for (const NamedError& known : kErrors) {
        if (action == known.name) fault.error = known.error;
      }
      if (fault.error == 0) return "unknown action: " + action;
    }
    faults.push_back(fault);
  }
  return "";
}

}  // namespace fault_seam

namespace platform::system_calls {

using fault_seam::Action;
using fault_seam::Operation;

ssize_t write(int fd, const void* bytes, size_t size) {
  const fault_seam::Fault* fault = fault_seam::fault_for(Operation::kWrite, fd);
  if (fault == nullptr) return ::write(fd, bytes, size);
  switch (fault->action) {
    case Action::kFail:
      errno = fault->error;
      return -1;
    case Action::kShort:
      return ::write(fd, bytes, size < fault->short_size ? size : fault->short_size);
    case Action::kMore: {
      ssize_t written = ::write(fd, bytes, size);
      return written < 0 ? written : written + 1;
    }
    case Action::kInterrupt: {
      ssize_t written = ::write(fd, bytes, size);
      raise(SIGINT);
      return written;
    }
    case Action::kOver:
      break;
  }
  return ::write(fd, bytes, size);
}

ssize_t read(int fd, void* bytes, size_t size) {
  const fault_seam::Fault* fault = fault_seam::fault_for(Operation::kRead, fd);
  if (fault != nullptr && fault->action == Action::kFail) {
    errno = fault->error;
    return -1;
  }
  if (fault != nullptr && fault->action == Action::kShort && fault->short_size < size) {
    size = fault->short_size;
  }
  return ::read(fd, bytes, size);
}

int close(int fd) {
  const fault_seam::Fault* fault = fault_seam::fault_for(Operation::kClose, fd);
  int result = ::close(fd);
  // A failed close has closed the descriptor all the same, as on Linux.
  if (fault != nullptr && fault->action == Action::kFail) {
    errno = fault->error;
    return -1;
  }
  return result;
}

int flock(int fd, int operation) {
  const fault_seam::Fault* fault = fault_seam::fault_for(Operation::kFlock, fd);
  if (fault != nullptr && fault->action == Action::kFail) {
    errno = fault->error;
    return -1;
  }
  return ::flock(fd, operation);
}

int rename_noreplace(const char* from, const char* to) {
  std::string from_path = from;
  const fault_seam::Fault* fault = fault_seam::fault_for(
      Operation::kRename, from_path.substr(from_path.rfind('/') + 1));
  if (fault != nullptr && fault->action == Action::kOver) {
    // Someone else's file takes the name just before the rename.
    const std::string other = from_path + ".other";
    int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      const char kText[] = "someone else's\r\n";
      if (::write(fd, kText, sizeof kText - 1) < 0) std::abort();
      ::close(fd);
    }
    if (::rename(other.c_str(), from) != 0) std::abort();
  }
  if (fault != nullptr && fault->action == Action::kFail) {
    errno = fault->error;
    return -1;
  }
  int result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (fault != nullptr && fault->action == Action::kInterrupt) raise(SIGINT);
  return result;
}

}  // namespace platform::system_calls

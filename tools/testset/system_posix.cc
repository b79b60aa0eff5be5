// testset's view of a POSIX system. A child is seen to end through waitid with WNOWAIT first,
// so that its process group can be ended while its pid is still taken and cannot be reused.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "tools/testset/system.h"

namespace sys {
namespace {

sigset_t original_mask;
bool taken = false;
bool interrupt_seen = false;
// Where close_range is missing: past the descriptors that 1024 runs at once would hold.
constexpr int kOldKernelFdLimit = 4096;
std::vector<int> grouped;  // children in process groups of their own, not yet reaped

void on_child(int) {}

sigset_t interrupt_keys() {
  sigset_t keys;
  sigemptyset(&keys);
  sigaddset(&keys, SIGINT);
  sigaddset(&keys, SIGTERM);
  sigaddset(&keys, SIGHUP);
  return keys;
}

// Only calls that are safe between fork and exec: the child must not take a lock that another
// thread of the parent held at the fork.
[[noreturn]] void start_child(const Spawn& how, char* const* argv, int report) {
  if (how.own_group) setpgid(0, 0);
  int null = open("/dev/null", O_RDWR);
  int wanted[3] = {how.input, how.output, how.errors};
  for (int fd = 0; fd < 3; ++fd) {
    int from = wanted[fd] >= 0 ? wanted[fd] : null;
    if (from < 0 || dup2(from, fd) < 0) break;
  }
  if (!how.dir.empty() && chdir(how.dir.c_str()) != 0) {
    int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
  }
  // Only the standard descriptors are handed down, as from a shell: a solution gets no other
  // test's answer file, and a generator no other run's output.
  if (close_range(3, static_cast<unsigned>(report) - 1, 0) != 0 ||
      close_range(static_cast<unsigned>(report) + 1, ~0u, 0) != 0) {
    for (int fd = 3; fd < kOldKernelFdLimit; ++fd) {  // a kernel before 5.9
      if (fd != report) close(fd);
    }
  }
  signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  execv(argv[0], argv);
  int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

void take_signals() {
  sigset_t blocked = interrupt_keys();
  sigaddset(&blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &blocked, &original_mask);
  // A handler, not the default, so that SIGCHLD is surely kept pending while blocked.
  struct sigaction action = {};
  action.sa_handler = on_child;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
  // A reader that went away is seen as a failed write of the report, not as sudden death.
  signal(SIGPIPE, SIG_IGN);
  taken = true;
}

int spawn(const Spawn& how, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& arg : how.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = error_text(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) start_child(how, argv.data(), report[1]);
  int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    *error = error_text(fork_error);
    return -1;
  }
  if (how.own_group) {
    setpgid(pid, pid);  // also here, so that kill_group reaches the group at once
    grouped.push_back(pid);
  }
  // The pipe closes unread at a successful exec; otherwise it brings the reason.
  int child_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    grouped.erase(std::remove(grouped.begin(), grouped.end(), pid), grouped.end());
    *error = error_text(child_error);
    return -1;
  }
  return pid;
}

Wait wait_child(int64_t timeout_ms, Ended* ended) {
  int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  sigset_t events = interrupt_keys();
  sigaddset(&events, SIGCHLD);
  for (;;) {
    siginfo_t info = {};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      int pid = info.si_pid;
      auto in_group = std::find(grouped.begin(), grouped.end(), pid);
      if (in_group != grouped.end()) {
        kill(-pid, SIGKILL);
        grouped.erase(in_group);
      }
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ended->pid = pid;
      ended->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ended->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return Wait::kEnded;
    }
    struct timespec wait_for;
    struct timespec* limit = nullptr;
    if (deadline >= 0) {
      int64_t left = deadline - now_ms();
      if (left <= 0) return Wait::kTimedOut;
      wait_for.tv_sec = static_cast<time_t>(left / 1000);
      wait_for.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
      limit = &wait_for;
    }
    int signal_number =
        limit != nullptr ? sigtimedwait(&events, nullptr, limit) : sigwaitinfo(&events, nullptr);
    if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP) {
      interrupt_seen = true;
      return Wait::kInterrupted;
    }
    if (signal_number < 0 && errno == EAGAIN) return Wait::kTimedOut;
  }
}

bool interrupted() {
  if (!interrupt_seen && taken) {
    sigset_t keys = interrupt_keys();
    struct timespec none = {0, 0};
    if (sigtimedwait(&keys, nullptr, &none) > 0) interrupt_seen = true;
  }
  return interrupt_seen;
}

void kill_group(int pid) {
  if (std::find(grouped.begin(), grouped.end(), pid) != grouped.end()) kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

int64_t now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string own_path() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) == sizeof path) return "";
  return std::string(path, static_cast<size_t>(length));
}

bool is_terminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

std::string make_private_dir(const std::string& parent, const char* prefix, std::string* error) {
  std::string pattern = parent + "/" + prefix + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = parent + ": " + error_text(errno);
    return "";
  }
  return pattern;
}

std::string temp_root() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::FILE* open_bytes(const std::string& bytes) {
  // fmemopen refuses a buffer of no bytes; an empty file reads the same.
  if (bytes.empty()) return fopen("/dev/null", "rb");
  return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

bool sync(std::FILE* stream) {
  return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

std::string error_text(int error_number) {
  return strerror(error_number);
}

}  // namespace sys

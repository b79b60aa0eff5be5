// testset's view of a POSIX system. The signal handlers only set a flag and write a byte into a
// pipe of their own, which every wait polls beside the children's output, so that no key and
// no ended child is missed between a look at the flag and the wait. A child is seen to end
// through waitid with WNOWAIT first, so that its process group is ended while its pid is still
// taken and cannot be reused; its pipes are then read to what it left in them and closed, so
// that a process it started and left running holds a pipe that no one reads.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "tools/testset/system.h"

extern char** environ;

namespace sys {
namespace {

volatile sig_atomic_t interrupt_seen = 0;
int wake[2] = {-1, -1};  // the handlers' pipe: read end, write end
int null_fd = -1;
const int kKeys[] = {SIGINT, SIGTERM, SIGHUP};
bool key_taken[std::size(kKeys)] = {};

struct Child {
  int number = 0;
  pid_t pid = 0;
  bool own_group = false;
  int pipes[2] = {-1, -1};  // our ends: output, errors (-1 once closed or for none)
  Reader* readers[2] = {nullptr, nullptr};
  int64_t deadline = -1;
  bool exited = false;
  Ended ended;
};
std::vector<Child> children;
int next_number = 1;
// Whatever reaches a child's pipe at once is read in chunks of this size.
char chunk[1 << 16];

void on_key(int) {
  int saved = errno;
  interrupt_seen = 1;
  (void)!write(wake[1], "k", 1);
  errno = saved;
}

void on_child(int) {
  int saved = errno;
  (void)!write(wake[1], "c", 1);
  errno = saved;
}

void close_pipe(Child& child, int which) {
  if (child.pipes[which] >= 0) close(child.pipes[which]);
  child.pipes[which] = -1;
}

void kill_child(Child& child, int signal_number) {
  if (child.exited) return;
  if (child.own_group) kill(-child.pid, SIGKILL);
  kill(child.pid, child.own_group ? SIGKILL : signal_number);
}

enum class Pipe : uint8_t { kRead, kEmpty, kClosed };

// Reads one chunk of what a pipe holds now.
Pipe read_pipe(Child& child, int which) {
  int fd = child.pipes[which];
  if (fd < 0) return Pipe::kClosed;
  ssize_t got = read(fd, chunk, sizeof chunk);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return Pipe::kEmpty;
  if (got <= 0) {
    close_pipe(child, which);
    return Pipe::kClosed;
  }
  Reader* reader = child.readers[which];
  if (reader != nullptr && !child.ended.stopped &&
      !reader->take(std::string_view(chunk, static_cast<size_t>(got)))) {
    child.ended.stopped = true;
    kill_child(child, SIGKILL);
  }
  return Pipe::kRead;
}

// A child that has exited: its group goes too, and its pipes give what it left in them.
void reap(Child& child) {
  if (child.own_group) kill(-child.pid, SIGKILL);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.exited = true;
  child.ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  for (int which = 0; which < 2; ++which) {
    // What the pipe holds now is all that the child wrote: at most a pipe's capacity, 1 MiB at
    // the most that Linux allows. A process that it left behind may keep the pipe open, but no
    // longer speaks for it.
    for (int reads = 0; reads < 16 && read_pipe(child, which) == Pipe::kRead; ++reads) {
    }
    close_pipe(child, which);
  }
}

// Every child that has exited is reaped; one that is no child of the pool (a process that a
// child left, which came to testset as the reaper) is reaped too.
void reap_exited() {
  for (;;) {
    siginfo_t info = {};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    auto child = std::find_if(children.begin(), children.end(),
                              [&](const Child& c) { return c.pid == info.si_pid; });
    if (child != children.end() && !child->exited) {
      reap(*child);
    } else {
      while (waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

// The pids of testset's own children once the pool has none: what the pool's children left
// behind, which came to testset as their reaper. Linux lists them in /proc; without that list,
// the parent of every process in /proc is looked at.
std::vector<pid_t> left_behind() {
  std::vector<pid_t> pids;
  std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  if (std::FILE* list = std::fopen(path.c_str(), "re")) {
    for (long pid = 0; std::fscanf(list, "%ld", &pid) == 1;)
      pids.push_back(static_cast<pid_t>(pid));
    std::fclose(list);
    return pids;
  }
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return pids;
  while (const dirent* item = readdir(processes)) {
    std::string stat_path = std::string("/proc/") + item->d_name + "/stat";
    std::FILE* stat = item->d_name[0] >= '1' && item->d_name[0] <= '9'
                          ? std::fopen(stat_path.c_str(), "re")
                          : nullptr;
    if (stat == nullptr) continue;
    // pid (name) state ppid: the name may hold blanks and parentheses, so the last ')' ends it.
    char line[512] = {};
    size_t got = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    const char* end = std::strrchr(line, ')');
    long parent = 0;
    if (got > 0 && end != nullptr && std::sscanf(end + 1, " %*c %ld", &parent) == 1 &&
        parent == getpid()) {
      pids.push_back(static_cast<pid_t>(std::atol(item->d_name)));
    }
  }
  closedir(processes);
  return pids;
}

void drain_wake() {
  char bytes[64];
  while (read(wake[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

bool Tail::take(std::string_view bytes) {
  constexpr size_t kKept = 4000;
  text_.append(bytes.substr(bytes.size() > kKept ? bytes.size() - kKept : 0));
  if (text_.size() > 2 * kKept) text_.erase(0, text_.size() - kKept);
  return true;
}

std::string Tail::last_lines(size_t lines, bool flat) const {
  std::string text = text_.size() > 4000 ? text_.substr(text_.size() - 4000) : text_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = text.size();
  for (size_t seen = 0; start > 0; --start) {
    if (text[start - 1] == '\n' && ++seen == lines) break;
  }
  text.erase(0, start);
  if (flat) {
    for (char& byte : text) {
      if (byte == '\n' || byte == '\r') byte = ' ';
    }
  }
  return text;
}

void take_interrupts() {
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that blocks comes back with EINTR, and its loop looks at the flag.
  action.sa_handler = on_key;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    struct sigaction before = {};
    sigaction(kKeys[i], nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(kKeys[i], &action, nullptr);
    key_taken[i] = true;
  }
  action.sa_handler = on_child;
  action.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  // A reader that went away is seen as a failed write of the report, not as sudden death.
  signal(SIGPIPE, SIG_IGN);
#ifdef PR_SET_CHILD_SUBREAPER
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

bool interrupted() {
  return interrupt_seen != 0;
}

void hold_interrupts(bool hold) {
  sigset_t keys;
  sigemptyset(&keys);
  for (int key : kKeys) sigaddset(&keys, key);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &keys, nullptr);
}

std::string how_it_ended(const Ended& ended) {
  if (ended.signal != 0) {
    return "killed by signal " + std::to_string(ended.signal) + " (" + strsignal(ended.signal) +
           ")";
  }
  return "exit code " + std::to_string(ended.exit_code);
}

int start(const Start& how, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& arg : how.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Child child;
  child.own_group = how.own_group;
  child.readers[0] = how.output;
  child.readers[1] = how.errors != how.output ? how.errors : nullptr;
  int ends[2][2] = {{-1, -1}, {-1, -1}};  // the pipes of output and errors: read, write
  auto close_all = [&] {
    for (auto& pipe_ends : ends) {
      for (int fd : pipe_ends) {
        if (fd >= 0) close(fd);
      }
    }
  };
  for (int which = 0; which < 2; ++which) {
    if (child.readers[which] == nullptr) continue;
    if (pipe2(ends[which], O_CLOEXEC) != 0 || fcntl(ends[which][0], F_SETFL, O_NONBLOCK) != 0) {
      *error = strerror(errno);
      close_all();
      return 0;
    }
  }
  // The handed descriptor is copied above every number that the steps below place, so that
  // placing the standard ones cannot clobber it, and so that its copy at kHandedFd is made by a
  // dup2 of another number, which clears close-on-exec.
  int handed = -1;
  if (how.handed >= 0 && (handed = fcntl(how.handed, F_DUPFD_CLOEXEC, kHandedFd + 1)) < 0) {
    *error = strerror(errno);
    close_all();
    return 0;
  }
  int output = how.output != nullptr ? ends[0][1] : null_fd;
  int errors = how.errors == nullptr ? null_fd : how.errors == how.output ? output : ends[1][1];
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, how.input >= 0 ? how.input : null_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  if (how.dir >= 0) posix_spawn_file_actions_addfchdir_np(&actions, how.dir);
  if (handed >= 0) posix_spawn_file_actions_adddup2(&actions, handed, kHandedFd);
  // Only the standard descriptors (and the one handed) go down, as from a shell: a solution
  // gets no other test's answer, and a generator no other run's output. (All of testset's own
  // are close-on-exec as well.)
  posix_spawn_file_actions_addclosefrom_np(&actions, handed >= 0 ? kHandedFd + 1 : 3);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (key_taken[i]) sigaddset(&defaults, kKeys[i]);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (how.own_group) flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (handed >= 0) close(handed);
  for (int which = 0; which < 2; ++which) {
    if (ends[which][1] >= 0) close(ends[which][1]);
    ends[which][1] = -1;
  }
  if (failed != 0) {
    *error = strerror(failed);
    close_all();
    return 0;
  }
  child.pid = pid;
  child.pipes[0] = ends[0][0];
  child.pipes[1] = ends[1][0];
  child.number = next_number++;
  child.ended.child = child.number;
  if (how.timeout_ms >= 0) child.deadline = now_ms() + how.timeout_ms;
  children.push_back(child);
  return child.number;
}

Wait wait(Ended* ended) {
  for (;;) {
    if (interrupt_seen) return Wait::kInterrupted;
    reap_exited();
    for (auto child = children.begin(); child != children.end(); ++child) {
      if (child->exited) {
        *ended = child->ended;
        children.erase(child);
        return Wait::kEnded;
      }
    }
    if (children.empty()) return Wait::kNoChild;
    std::vector<pollfd> watched = {{wake[0], POLLIN, 0}};
    std::vector<std::pair<Child*, int>> pipes;
    int64_t nearest = -1;
    for (Child& child : children) {
      for (int which = 0; which < 2; ++which) {
        if (child.pipes[which] < 0) continue;
        watched.push_back({child.pipes[which], POLLIN, 0});
        pipes.push_back({&child, which});
      }
      if (child.deadline >= 0 && !child.ended.timed_out &&
          (nearest < 0 || child.deadline < nearest)) {
        nearest = child.deadline;
      }
    }
    int timeout = -1;
    if (nearest >= 0) {
      int64_t left = nearest - now_ms();
      timeout = left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
    }
    int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno != EINTR) return Wait::kInterrupted;  // cannot wait: stop all
    if (watched[0].revents != 0) drain_wake();
    for (size_t i = 1; ready > 0 && i < watched.size(); ++i) {
      if (watched[i].revents != 0) read_pipe(*pipes[i - 1].first, pipes[i - 1].second);
    }
    int64_t now = now_ms();
    for (Child& child : children) {
      if (child.deadline >= 0 && !child.ended.timed_out && child.deadline <= now) {
        child.ended.timed_out = true;
        kill_child(child, SIGKILL);
      }
    }
  }
}

void end_all() {
  for (Child& child : children) kill_child(child, SIGINT);
  // A generator ends at its SIGINT within milliseconds; one that ignores it gets SIGKILL.
  int64_t give_up = now_ms() + 2000;
  while (std::any_of(children.begin(), children.end(), [](const Child& c) { return !c.exited; })) {
    reap_exited();
    if (now_ms() > give_up) {
      for (Child& child : children) kill(child.pid, SIGKILL);
    }
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  children.clear();
  // What the children left behind came to testset, the reaper; each is ended in turn, and what
  // it left in turn comes next.
  for (std::vector<pid_t> pids = left_behind(); !pids.empty(); pids = left_behind()) {
    for (pid_t pid : pids) {
      if (getpgid(pid) == pid) kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    for (pid_t pid : pids) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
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

std::string temp_root() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace sys

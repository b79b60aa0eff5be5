// testset's view of a POSIX system. The signal handlers only set a flag and write a byte into a
// pipe of their own, which every wait polls beside the children's output, so that no signal and
// no ended child is missed between reading the flag and the wait. A child is started by fork
// and exec, with its limits, its signals and its parent-death signal set between the two, and
// any failure there sent back through a pipe that the exec closes. It is seen to end through
// waitid with WNOWAIT first, so that its process group is ended while its pid is still taken
// and cannot be reused; its pipes are then read to what it left in them and closed, so that a
// process it started and left running holds a pipe that no one reads.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/vfs.h>
#endif

#include "tools/testset/system.h"

extern char** environ;

namespace sys {
namespace {

// The signals that stop testset as Ctrl-C does. The real-time ones join them when they are
// taken, since their numbers are known only as the program runs.
constexpr int kInterruptSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGXCPU};
// A write that these would stop fails instead, with its reason: a reader that went away, a file
// past RLIMIT_FSIZE.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Set by the handler and read by every thread that proves a file.
std::atomic<int> interrupt_seen{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may set only a lock-free flag");
// The f_type of the unified cgroup hierarchy, as statfs gives it.
constexpr unsigned long kCgroup2Magic = 0x63677270;
int wake[2] = {-1, -1};  // the handlers' pipe: read end, write end
int null_fd = -1;
sigset_t interrupt_set;  // every interrupt signal, for holding them back
sigset_t changed_set;    // what testset took or ignored: each child gets its default back
int watchdog = -1;       // the write end of the watchdog's pipe; -1: no watchdog
pid_t watchdog_pid = 0;
// The cgroup v2 of testset's own, where it could make one: each child moves itself into it, and
// the watchdog kills it whole and removes it once testset has ended.
struct Cgroup {
  int parent = -1;  // the cgroup testset runs in, held open
  int dir = -1;     // testset's own under it
  int procs = -1;   // its cgroup.procs, open for writing
  pid_t owner = 0;  // the testset that made it
  char name[32] = {};
} cgroup;
std::vector<pid_t> given_up;  // left behind and not ended: not waited for again

struct Child {
  int number = 0;
  pid_t pid = 0;
  bool own_group = false;
  int pipes[2] = {-1, -1};  // our ends: output, errors (-1 once closed or for none)
  Reader* readers[2] = {nullptr, nullptr};
  int64_t started = 0;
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

bool refused_for_now(int error) {
  return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Tells the watchdog of a process group that starts (a pid) or that is gone (its negative).
void tell_watchdog(pid_t group) {
  if (watchdog < 0) return;
  int32_t word = static_cast<int32_t>(group);
  while (write(watchdog, &word, sizeof word) < 0 && errno == EINTR) {
  }
}

// Kills everything in testset's cgroup and removes it once it is empty, within about two
// seconds. Run by the watchdog, so it allocates nothing.
void end_cgroup() {
  int kill_file = openat(cgroup.dir, "cgroup.kill", O_WRONLY | O_CLOEXEC);
  for (int tries = 0; tries < 400; ++tries) {
    if (kill_file < 0 || write(kill_file, "1", 1) != 1) {
      // A kernel before 5.14 has no cgroup.kill: each process listed is killed instead.
      int procs = openat(cgroup.dir, "cgroup.procs", O_RDONLY | O_CLOEXEC);
      char listed[4096];
      ssize_t got = procs >= 0 ? read(procs, listed, sizeof listed) : -1;
      if (procs >= 0) close(procs);
      long pid = 0;
      for (ssize_t at = 0; at < got; ++at) {
        if (listed[at] >= '0' && listed[at] <= '9') {
          pid = pid * 10 + (listed[at] - '0');
        } else {
          if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
          pid = 0;
        }
      }
    }
    if (unlinkat(cgroup.parent, cgroup.name, AT_REMOVEDIR) == 0 || errno != EBUSY) break;
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  if (kill_file >= 0) close(kill_file);
}

// At testset's end its cgroup is removed here too, once it is empty, so that it does not stay
// when the watchdog was killed before testset ended; the watchdog then finds it gone.
void remove_cgroup() {
  if (cgroup.parent >= 0 && cgroup.owner == getpid()) {
    unlinkat(cgroup.parent, cgroup.name, AT_REMOVEDIR);
  }
}

// A cgroup v2 of testset's own under the one it runs in, where the unified hierarchy is mounted
// at /sys/fs/cgroup and testset may make one there and move a process into it (a probe moves
// itself in and ends); else none, and the watchdog's list of groups is all there is.
void make_cgroup() {
  std::FILE* list = std::fopen("/proc/self/cgroup", "re");
  if (list == nullptr) return;
  char line[4096];
  std::string path;
  while (std::fgets(line, sizeof line, list) != nullptr) {
    if (std::strncmp(line, "0::", 3) != 0) continue;
    path = line + 3;
    while (!path.empty() && path.back() == '\n') path.pop_back();
  }
  std::fclose(list);
  if (path.empty() || path[0] != '/') return;
  int parent = open(("/sys/fs/cgroup" + path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct statfs system = {};
  if (parent < 0 || fstatfs(parent, &system) != 0 ||
      static_cast<unsigned long>(system.f_type) != kCgroup2Magic) {
    if (parent >= 0) close(parent);
    return;
  }
  std::snprintf(cgroup.name, sizeof cgroup.name, "testset.%ld", static_cast<long>(getpid()));
  if (mkdirat(parent, cgroup.name, 0755) != 0) {
    close(parent);
    return;
  }
  int dir = openat(parent, cgroup.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int procs = dir >= 0 ? openat(dir, "cgroup.procs", O_WRONLY | O_CLOEXEC) : -1;
  int status = -1;
  if (procs >= 0) {
    pid_t probe = fork();
    if (probe == 0) _exit(write(procs, "0", 1) == 1 ? 0 : 1);
    while (probe > 0 && waitpid(probe, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (procs >= 0) close(procs);
    if (dir >= 0) close(dir);
    unlinkat(parent, cgroup.name, AT_REMOVEDIR);
    close(parent);
    return;
  }
  cgroup.parent = parent;
  cgroup.dir = dir;
  cgroup.procs = procs;
  cgroup.owner = getpid();
  atexit(remove_cgroup);
}

// The watchdog: a process apart from testset, in a process group of its own and deaf to the
// interrupt signals, that keeps the list of the groups testset's children run in. Once
// testset's end of the pipe closes, whether testset ended or was killed, it kills those that are
// still listed: testset's children themselves went with it by their parent-death signal, and
// this ends what they started in their groups.
[[noreturn]] void watch(int from) {
  setpgid(0, 0);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&changed_set, number) == 1 && number != SIGPIPE) {
      sigaction(number, &ignore, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // No standard descriptor of testset's is held, so that a reader of testset's output sees it
  // end when testset does.
  for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
#ifdef __linux__
  // Every other descriptor of testset's goes (OUT's lock among them), but the pipe and the
  // cgroup's folders.
  int kept[] = {from, cgroup.parent, cgroup.dir};
  std::sort(std::begin(kept), std::end(kept));
  unsigned next = 3;
  for (int fd : kept) {
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd) - 1, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_range(next, ~0U, 0);
#endif
  // A fixed table, since the watchdog may be forked from a process with threads and so may not
  // allocate: far more groups than a pool runs at once.
  static pid_t groups[4096];
  size_t listed = 0;
  int32_t words[256];
  size_t have = 0;  // bytes in words
  for (;;) {
    ssize_t got = read(from, reinterpret_cast<char*>(words) + have, sizeof words - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
    size_t whole = have / sizeof(int32_t);
    for (size_t i = 0; i < whole; ++i) {
      pid_t* end = groups + listed;
      if (words[i] > 0 && listed < std::size(groups)) {
        groups[listed++] = words[i];
      } else if (pid_t* found = std::find(groups, end, -words[i]); found != end) {
        *found = groups[--listed];
      }
    }
    have -= whole * sizeof(int32_t);
    std::memmove(words, words + whole, have);
  }
  for (size_t i = 0; i < listed; ++i) kill(-groups[i], SIGKILL);
  if (cgroup.dir >= 0) end_cgroup();
  _exit(0);
}

// Started with the first process group, so that a testset that runs none forks no watchdog; a
// process forked from one that has a watchdog starts one of its own.
void start_watchdog() {
  static pid_t started_by = 0;
  if (started_by == getpid()) return;
  if (started_by != 0 && watchdog >= 0) close(watchdog);
  watchdog = -1;
  started_by = getpid();
  make_cgroup();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[1]);
    watch(ends[0]);
  }
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return;
  }
  watchdog = ends[1];
  watchdog_pid = pid;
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

int64_t milliseconds(const struct timeval& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_usec / 1000;
}

// A child that has exited: its group goes too, and its pipes give what it left in them.
void reap(Child& child) {
  child.ended.wall_ms = now_ms() - child.started;
  if (child.own_group) {
    kill(-child.pid, SIGKILL);
    // Told while the child's pid still holds the group's number, which no other group can take.
    tell_watchdog(-child.pid);
  }
  int status = 0;
  struct rusage usage = {};
  while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  child.exited = true;
  child.ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  child.ended.cpu_ms = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
  for (int which = 0; which < 2; ++which) {
    // What the pipe holds now is all that the child wrote: at most a pipe's capacity, 1 MiB at
    // the most that Linux allows. A process that it left behind may keep the pipe open, but no
    // longer speaks for it.
    for (int reads = 0; reads < 16 && read_pipe(child, which) == Pipe::kRead; ++reads) {
    }
    close_pipe(child, which);
  }
}

void forget_given_up(pid_t pid) {
  given_up.erase(std::remove(given_up.begin(), given_up.end(), pid), given_up.end());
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
      forget_given_up(info.si_pid);
      if (info.si_pid == watchdog_pid) watchdog_pid = 0;
    }
  }
}

// The state letter of a process as /proc shows it ('D' for uninterruptible sleep), or '?'.
char state_of(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* stat = std::fopen(path.c_str(), "re");
  if (stat == nullptr) return '?';
  char line[512] = {};
  size_t got = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  // pid (name) state ...: the name may hold blanks and parentheses, so the last ')' ends it.
  const char* end = got > 0 ? std::strrchr(line, ')') : nullptr;
  return end != nullptr && end[1] == ' ' && end[2] != '\0' ? end[2] : '?';
}

// The pids of testset's own children once the pool has none: what the pool's children left
// behind, which came to testset as their reaper. Linux lists them in /proc; without that list,
// the parent of every process in /proc is looked at. The watchdog and what was given up on are
// not among them. Only the list is read when quick is set, since going through every process in
// /proc reads a file per process.
std::vector<pid_t> left_behind(bool quick = false) {
  std::vector<pid_t> pids;
  std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  if (std::FILE* list = std::fopen(path.c_str(), "re")) {
    for (long pid = 0; std::fscanf(list, "%ld", &pid) == 1;)
      pids.push_back(static_cast<pid_t>(pid));
    std::fclose(list);
  } else if (DIR* processes = quick ? nullptr : opendir("/proc")) {
    while (const dirent* item = readdir(processes)) {
      std::string stat_path = std::string("/proc/") + item->d_name + "/stat";
      std::FILE* stat = item->d_name[0] >= '1' && item->d_name[0] <= '9'
                            ? std::fopen(stat_path.c_str(), "re")
                            : nullptr;
      if (stat == nullptr) continue;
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
  }
  std::erase_if(pids, [](pid_t pid) {
    return pid == watchdog_pid ||
           std::find(given_up.begin(), given_up.end(), pid) != given_up.end() ||
           std::any_of(children.begin(), children.end(),
                       [&](const Child& child) { return child.pid == pid && !child.exited; });
  });
  return pids;
}

// Sends SIGKILL to what the children left behind, each with its process group when it leads
// one; reap_exited takes them as they end.
void kill_left_behind(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    if (getpgid(pid) == pid) kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
}


void drain_wake() {
  char bytes[64];
  while (read(wake[0], bytes, sizeof bytes) > 0) {
  }
}

void pause_ms(long ms) {
  struct timespec pause = {0, ms * 1000000};
  nanosleep(&pause, nullptr);
}

// The line for a process that could not be ended.
std::string not_ended(pid_t pid) {
  char state = state_of(pid);
  std::string line = "process " + std::to_string(pid) + " is left in state " + state;
  if (state == 'D') line += " (uninterruptible sleep)";
  return line + ": it could not be ended";
}

// Ends what the children left behind, and what that left in turn, waiting for it until the
// monotonic clock reaches deadline; a line for each process that had not ended by then.
std::vector<std::string> end_left_behind_until(int64_t deadline) {
  std::vector<std::string> lines;
  for (std::vector<pid_t> pids = left_behind(); !pids.empty(); pids = left_behind()) {
    if (now_ms() > deadline) {
      for (pid_t pid : pids) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) continue;
        lines.push_back(not_ended(pid));
        given_up.push_back(pid);
      }
      break;
    }
    kill_left_behind(pids);
    bool waiting = false;
    for (pid_t pid : pids) {
      pid_t ended = 0;
      while ((ended = waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (ended == 0) waiting = true;
    }
    if (waiting) pause_ms(2);
  }
  return lines;
}

// The steps between fork and exec, in the order the child takes them; what failed is sent back
// as the step and errno.
enum class Step : int32_t { kInput, kDescriptors, kFolder, kLimits, kCore, kExec };
constexpr const char* kStepNames[] = {"cannot open its standard input: ",
                                      "cannot hand it its descriptors: ",
                                      "cannot enter its folder: ",
                                      "cannot set its limits: ",
                                      "cannot pin it to its CPU: ",
                                      ""};
static_assert(std::size(kStepNames) == static_cast<size_t>(Step::kExec) + 1);

// Everything the child needs, made before the fork: after it, the child calls only what is safe
// in a child of a process that may have threads.
struct Plan {
  char** argv;
  pid_t parent;
  int report;  // the write end of the pipe that exec closes
  int input;   // -1: /dev/null
  char input_path[40];
  int output;
  int errors;
  int dir;
  int handed;  // -1: none
  bool own_group;
  Limits limits;
};

[[noreturn]] void fail_in_child(const Plan& plan, Step step) {
  int32_t words[2] = {static_cast<int32_t>(step), errno};
  (void)!write(plan.report, words, sizeof words);
  _exit(127);
}

// A descriptor at 3 or above, so that placing one at 0, 1 or 2 never closes another.
int above_standard(int fd) {
  return fd >= 3 ? fd : fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

[[noreturn]] void become_child(const Plan& plan) {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&changed_set, number) == 1) sigaction(number, &default_action, nullptr);
  }
  if (plan.own_group) setpgid(0, 0);
  // Into testset's cgroup, which the watchdog kills whole should testset be killed; without it,
  // the watchdog's list of groups still holds.
  if (cgroup.procs >= 0) (void)!write(cgroup.procs, "0", 1);
#ifdef __linux__
  // Set before getppid() is read, so that a testset that died in between is seen.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
#endif
  int input = null_fd;
  if (plan.input >= 0) {
    // An opening of its own, at offset 0, that cannot write: the runs of one test share nothing.
    input = open(plan.input_path, O_RDONLY | O_CLOEXEC);
    if (input < 0 && errno == ENOENT) {
      input = fcntl(plan.input, F_DUPFD_CLOEXEC, 3);
      if (input >= 0 && lseek(input, 0, SEEK_SET) < 0) fail_in_child(plan, Step::kInput);
    }
    if (input < 0) fail_in_child(plan, Step::kInput);
  }
  int sources[3] = {above_standard(input), above_standard(plan.output),
                    above_standard(plan.errors)};
  int handed = plan.handed >= 0 ? above_standard(plan.handed) : -1;
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[fd] < 0 || dup2(sources[fd], fd) < 0) fail_in_child(plan, Step::kDescriptors);
  }
  // The handed descriptor goes to kHandedFd once the standard ones are placed, and without
  // close-on-exec, which a dup2 onto itself would leave set.
  if (plan.handed >= 0) {
    bool placed = handed == kHandedFd ? fcntl(handed, F_SETFD, 0) == 0
                                      : handed >= 0 && dup2(handed, kHandedFd) >= 0;
    if (!placed) fail_in_child(plan, Step::kDescriptors);
  }
  if (plan.dir >= 0 && fchdir(plan.dir) != 0) fail_in_child(plan, Step::kFolder);
  const Limits& limits = plan.limits;
  if (limits.address_space > 0) {
    struct rlimit limit = {limits.address_space, limits.address_space};
    if (setrlimit(RLIMIT_AS, &limit) != 0) fail_in_child(plan, Step::kLimits);
  }
  if (limits.cpu_seconds >= 0) {
    // SIGXCPU at the limit, and SIGKILL a second later for a solution that ignores it.
    rlim_t seconds = static_cast<rlim_t>(limits.cpu_seconds);
    struct rlimit limit = {seconds, seconds + 1};
    if (setrlimit(RLIMIT_CPU, &limit) != 0) fail_in_child(plan, Step::kLimits);
  }
  if (limits.unlimited_stack) {
    struct rlimit limit = {};
    getrlimit(RLIMIT_STACK, &limit);
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_STACK, &limit) != 0) fail_in_child(plan, Step::kLimits);
  }
  if (limits.no_core) {
    struct rlimit limit = {0, 0};
    if (setrlimit(RLIMIT_CORE, &limit) != 0) fail_in_child(plan, Step::kLimits);
  }
#ifdef __linux__
  if (limits.core >= 0) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(static_cast<size_t>(limits.core), &cores);
    if (sched_setaffinity(0, sizeof cores, &cores) != 0) fail_in_child(plan, Step::kCore);
  }
#endif
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Only the standard descriptors (and the one handed) go down, as from a shell: a solution
  // gets no other test's answer, and a generator no other run's output. (All of testset's own
  // are close-on-exec as well.)
#ifdef __linux__
  close_range(plan.handed >= 0 ? kHandedFd + 1 : 3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  execve(plan.argv[0], plan.argv, environ);
  fail_in_child(plan, Step::kExec);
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
  sigemptyset(&interrupt_set);
  sigemptyset(&changed_set);
  for (int number : kInterruptSignals) sigaddset(&interrupt_set, number);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&interrupt_set, number);
#endif
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that blocks comes back with EINTR, and its loop looks at the flag.
  action.sa_handler = on_key;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&interrupt_set, number) != 1) continue;
    struct sigaction before = {};
    if (sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
    sigaddset(&changed_set, number);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int number : kIgnoredSignals) {
    sigaction(number, &ignore, nullptr);
    sigaddset(&changed_set, number);
  }
  action.sa_handler = on_child;
  action.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  sigaddset(&changed_set, SIGCHLD);
#ifdef PR_SET_CHILD_SUBREAPER
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

bool interrupted() {
  return interrupt_seen != 0;
}

void hold_interrupts(bool hold) {
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &interrupt_set, nullptr);
}

std::string how_it_ended(const Ended& ended) {
  if (ended.signal != 0) {
    return "killed by signal " + std::to_string(ended.signal) + " (" + strsignal(ended.signal) +
           ")";
  }
  return "exit code " + std::to_string(ended.exit_code);
}

int start(const Start& how, std::string* error, bool* busy) {
  if (busy != nullptr) *busy = false;
  auto refused = [&](int number, const char* step) {
    *error = step + std::string(strerror(number));
    if (busy != nullptr) *busy = refused_for_now(number);
    return 0;
  };
  std::vector<char*> argv;
  for (const std::string& arg : how.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Child child;
  child.own_group = how.own_group;
  child.readers[0] = how.output;
  child.readers[1] = how.errors != how.output ? how.errors : nullptr;
  int ends[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};  // output, errors, report: read, write
  auto close_all = [&] {
    for (auto& pipe_ends : ends) {
      for (int& fd : pipe_ends) {
        if (fd >= 0) close(fd);
        fd = -1;
      }
    }
  };
  for (int which = 0; which < 3; ++which) {
    if (which < 2 && child.readers[which] == nullptr) continue;
    if (pipe2(ends[which], O_CLOEXEC) != 0 ||
        (which < 2 && fcntl(ends[which][0], F_SETFL, O_NONBLOCK) != 0)) {
      int number = errno;
      close_all();
      return refused(number, "");
    }
  }
  Plan plan = {};
  plan.argv = argv.data();
  plan.parent = getpid();
  plan.report = ends[2][1];
  plan.input = how.input;
  std::snprintf(plan.input_path, sizeof plan.input_path, "/proc/self/fd/%d", how.input);
#ifdef __linux__
  if (how.own_group) start_watchdog();
#endif
  plan.output = how.output != nullptr ? ends[0][1] : null_fd;
  plan.errors = how.errors == nullptr ? null_fd : how.errors == how.output ? plan.output
                                                                           : ends[1][1];
  plan.dir = how.dir;
  plan.handed = how.handed;
  plan.own_group = how.own_group;
  plan.limits = how.limits;
  // No handler runs in the child before it has put the defaults back.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  child.started = now_ms();
  pid_t pid = fork();
  if (pid == 0) become_child(plan);
  int fork_error = errno;
  if (pid > 0 && how.own_group) {
    // Also in the parent, so that the group is there before anything is sent to it.
    setpgid(pid, pid);
    tell_watchdog(pid);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  for (auto& pipe_ends : ends) {
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    pipe_ends[1] = -1;
  }
  if (pid < 0) {
    close_all();
    return refused(fork_error, "");
  }
  int32_t report[2] = {0, 0};
  ssize_t got = 0;
  while ((got = read(ends[2][0], report, sizeof report)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    // The child failed before its exec and has ended; it is reaped here, as no run of the pool.
    if (how.own_group) tell_watchdog(-pid);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_all();
    size_t step = static_cast<size_t>(report[0]) < std::size(kStepNames)
                      ? static_cast<size_t>(report[0])
                      : std::size(kStepNames) - 1;
    return refused(report[1], kStepNames[step]);
  }
  close(ends[2][0]);
  ends[2][0] = -1;
  child.pid = pid;
  child.pipes[0] = ends[0][0];
  child.pipes[1] = ends[1][0];
  child.number = next_number++;
  child.ended.child = child.number;
  if (how.timeout_ms >= 0) child.deadline = child.started + how.timeout_ms;
  children.push_back(child);
  return child.number;
}

bool for_want_of_resources(const std::string& why) {
  for (int number : {EAGAIN, EMFILE, ENFILE, ENOMEM}) {
    if (why.ends_with(strerror(number))) return true;
  }
  return false;
}

Wait wait(Ended* ended) {
  for (;;) {
    if (interrupt_seen) return Wait::kInterrupted;
    reap_exited();
    for (auto child = children.begin(); child != children.end(); ++child) {
      if (child->exited) {
        *ended = child->ended;
        children.erase(child);
        // What it left in another group or session came to testset as it ended: killed now,
        // before another run takes its place, and reaped as it ends.
        kill_left_behind(left_behind(true));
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

std::vector<std::string> end_all() {
  std::vector<std::string> lines;
  for (Child& child : children) kill_child(child, SIGINT);
  // A generator ends at its SIGINT within milliseconds; one that ignores it gets SIGKILL. All of
  // it is bounded, so that an interrupt ends testset within a second whatever is left.
  int64_t begun = now_ms();
  bool killed = false;
  auto running = [](const Child& c) { return !c.exited; };
  while (std::any_of(children.begin(), children.end(), running)) {
    reap_exited();
    int64_t spent = now_ms() - begun;
    if (!killed && spent > 300) {
      for (Child& child : children) {
        if (!child.exited) kill(child.pid, SIGKILL);
      }
      killed = true;
    }
    if (spent > 500) break;
    pause_ms(2);
  }
  for (const Child& child : children) {
    if (child.exited) continue;
    lines.push_back(not_ended(child.pid));
    given_up.push_back(child.pid);
  }
  children.clear();
  // What the children left behind came to testset, the reaper; each is ended in turn, and what
  // it left in turn comes next.
  std::vector<std::string> left = end_left_behind_until(begun + 800);
  lines.insert(lines.end(), left.begin(), left.end());
  return lines;
}

std::vector<std::string> end_left_behind() {
  reap_exited();
  return end_left_behind_until(now_ms() + 500);
}

std::vector<int> usable_cores() {
  std::vector<int> cores;
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(static_cast<size_t>(core), &allowed)) cores.push_back(core);
    }
  }
#endif
  return cores;
}

int sealed_copy(int fd, std::string* error) {
  int copy = -1;
  bool sealed = false;
#ifdef MFD_ALLOW_SEALING
  copy = memfd_create("testset-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  sealed = copy >= 0;
  if (copy < 0 && errno != ENOSYS) {
    *error = std::string("cannot make a sealed copy: ") + strerror(errno);
    return -1;
  }
#endif
  if (copy < 0) {
    std::string name = temp_root() + "/testset-input.XXXXXX";
    copy = mkostemp(name.data(), O_CLOEXEC);
    if (copy < 0) {
      *error = std::string("cannot make a copy: ") + strerror(errno);
      return -1;
    }
    unlink(name.c_str());
  }
  auto failed = [&](const char* what) {
    *error = std::string(what) + strerror(errno);
    close(copy);
    return -1;
  };
  // The bytes from offset 0, read without moving fd's own offset.
  off_t from = 0;
  for (;;) {
#ifdef __linux__
    ssize_t sent = sendfile(copy, fd, &from, 1 << 30);
#else
    ssize_t sent = -1;
    errno = ENOSYS;
#endif
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && from == 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A descriptor sendfile cannot read: the bytes go through a buffer.
      for (;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, from);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed("cannot read the file to copy: ");
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
          ssize_t put = write(copy, chunk + done, static_cast<size_t>(got - done));
          if (put < 0 && errno == EINTR) continue;
          if (put < 0) return failed("cannot write the copy: ");
          done += put;
        }
        from += got;
      }
      break;
    }
    if (sent < 0) return failed("cannot copy the file: ");
    if (sent == 0) break;
  }
#ifdef F_ADD_SEALS
  if (sealed &&
      fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    return failed("cannot seal the copy: ");
  }
#endif
  if (!sealed && fchmod(copy, 0400) != 0) return failed("cannot make the copy read-only: ");
  if (lseek(copy, 0, SEEK_SET) < 0) return failed("cannot go back to the copy's start: ");
  return copy;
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

void side_by_side(size_t count, void (*work)(void*), void* context) {
  struct Task {
    void (*work)(void*);
    void* context;
  } task = {work, context};
  auto run = [](void* argument) -> void* {
    auto* what = static_cast<Task*>(argument);
    what->work(what->context);
    return nullptr;
  };
#ifdef M_ARENA_MAX
  // Each thread would otherwise get a malloc arena of its own, which reserves 64 MiB of address
  // space: under ulimit -v a few of them left the checks no room for their tables. The threads
  // allocate little, so they share the one there is.
  mallopt(M_ARENA_MAX, 1);
#endif
  std::vector<pthread_t> threads;
  pthread_attr_t attributes;
  bool made = pthread_attr_init(&attributes) == 0;
  // A proof takes under 200 KiB of stack. 1 MiB, whatever ulimit -s says, keeps the threads
  // small in address space, which ulimit -v bounds.
  if (made) pthread_attr_setstacksize(&attributes, size_t{1} << 20);
  for (size_t i = 1; made && i < count; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, run, &task) != 0) break;
    threads.push_back(thread);
  }
  if (made) pthread_attr_destroy(&attributes);
  work(context);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace sys

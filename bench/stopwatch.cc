// stopwatch: times two or more sides of a benchmark, alternately and in one folder, and gives
// for each side the median wall time of a run and the peak memory of its largest process.
//
//   stopwatch RUNS FOLDER -- COMMAND [+ COMMAND...] -- COMMAND [+ COMMAND...] ...
//
// A side is one or more commands (an absolute program path and its arguments) run one after
// another; "+" separates them. Every run of a side starts in an emptied FOLDER, and the sides
// take turns, in reverse order every other round, after one round that is not timed. One line
// per side on standard output: the median in nanoseconds and the peak memory in KiB.
//
// The peak memory is ru_maxrss from wait4. Linux counts in it the memory that the child had
// before its exec: all of this program's memory for a child started with vfork or
// posix_spawn, only the pages it copied for one started with fork. So children are forked,
// this program stays small (no heap, linked statically), and it refuses to report a figure
// that does not lie above its own copied memory (RssAnon).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int kMaxSides = 8;
constexpr int kMaxCommands = 64;
constexpr int kMaxRuns = 1001;

struct Side {
  char** commands[kMaxCommands];
  int command_count = 0;
  int64_t times[kMaxRuns];
  long peak_kib = 0;
};

Side sides[kMaxSides];
int side_count = 0;

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: stopwatch RUNS FOLDER -- COMMAND [+ COMMAND...] -- ...\n");
  std::exit(2);
}

[[noreturn]] void die(const char* what, const char* detail) {
  std::fprintf(stderr, "stopwatch: %s %s\n", what, detail);
  std::exit(1);
}

int64_t now_ns() {
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

// Every entry of the current directory goes, so that each run writes into an empty folder.
void empty_folder() {
  DIR* folder = opendir(".");
  if (folder == nullptr) die("cannot read the folder", "");
  while (struct dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (unlink(entry->d_name) != 0) die("cannot delete", entry->d_name);
  }
  closedir(folder);
}

// Runs one command to its end and gives its peak memory; a command that fails spoils the
// benchmark, so it ends this program.
long run_command(char** command) {
  pid_t child = fork();
  if (child < 0) die("cannot start", command[0]);
  if (child == 0) {
    execve(command[0], command, environ);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) die("lost", command[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("failed:", command[0]);
  return usage.ru_maxrss;
}

// One run of a side in an emptied folder; the emptying is not timed.
int64_t run_side(Side& side) {
  empty_folder();
  int64_t start = now_ns();
  long peak = 0;
  for (int index = 0; index < side.command_count; ++index) {
    peak = std::max(peak, run_command(side.commands[index]));
  }
  int64_t time = now_ns() - start;
  side.peak_kib = std::max(side.peak_kib, peak);
  return time;
}

// The memory of this program that a forked child starts with, in KiB.
long own_copied_kib() {
  static char status[4096];
  int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) die("cannot read", "/proc/self/status");
  ssize_t size = read(fd, status, sizeof status - 1);
  close(fd);
  status[size > 0 ? size : 0] = '\0';
  const char* line = std::strstr(status, "RssAnon:");
  if (line == nullptr) die("no RssAnon in", "/proc/self/status");
  return std::atol(line + 8);
}

// Splits the arguments after FOLDER into sides and commands, in place: each separator becomes
// the null pointer that ends the command before it.
void parse_sides(int argc, char** argv, int first) {
  if (first >= argc || std::strcmp(argv[first], "--") != 0) usage();
  for (int at = first; at < argc; ++at) {
    bool new_side = std::strcmp(argv[at], "--") == 0;
    if (!new_side && std::strcmp(argv[at], "+") != 0) continue;
    argv[at] = nullptr;
    if (at + 1 == argc || std::strcmp(argv[at + 1], "--") == 0 ||
        std::strcmp(argv[at + 1], "+") == 0) {
      usage();
    }
    if (new_side && ++side_count > kMaxSides) usage();
    Side& side = sides[side_count - 1];
    if (side.command_count == kMaxCommands) usage();
    side.commands[side.command_count++] = argv + at + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) usage();
  int runs = std::atoi(argv[1]);
  if (runs < 1 || runs > kMaxRuns) usage();
  if (chdir(argv[2]) != 0) die("no folder", argv[2]);
  parse_sides(argc, argv, 3);

  for (int index = 0; index < side_count; ++index) run_side(sides[index]);
  for (int round = 0; round < runs; ++round) {
    for (int turn = 0; turn < side_count; ++turn) {
      int index = round % 2 == 0 ? turn : side_count - 1 - turn;
      sides[index].times[round] = run_side(sides[index]);
    }
  }
  empty_folder();

  long own_kib = own_copied_kib();
  for (int index = 0; index < side_count; ++index) {
    Side& side = sides[index];
    std::sort(side.times, side.times + runs);
    // With an even count the lower of the two middle runs.
    int64_t median = side.times[(runs - 1) / 2];
    if (side.peak_kib <= own_kib) {
      std::fprintf(stderr, "stopwatch: a peak of %ld KiB may be this program's own %ld KiB\n",
                   side.peak_kib, own_kib);
      return 1;
    }
    std::printf("%lld %ld\n", static_cast<long long>(median), side.peak_kib);
  }
  return 0;
}

// What testset needs of the operating system beyond its files: the interrupt signals, taken as an
// event at every wait, and the one pool of child processes, each started by a fork and an exec
// with its limits set between the two, whose output testset reads itself as it comes. The only
// file of testset beside tools/files_posix.cc that includes system headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// Takes the interrupt signals (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, IO, PWR,
// XCPU and the real-time ones) as events: a blocked call comes back, every wait of the pool
// ends, and interrupted() says so. A signal that testset was started with ignored, as a shell's
// background job is, stays ignored. SIGPIPE and SIGXFSZ are ignored, so that a write they would
// stop fails with its reason instead; the faults (SEGV, BUS, FPE, ILL, ABRT, SYS, TRAP) keep
// their default. On Linux testset also becomes the reaper of whatever its children leave
// behind, so that end_all() can end that too. With the first process group it starts the
// watchdog, a process of its own that ends the process groups of the children still running
// should testset itself be killed, and, where testset may make one, a cgroup v2 of its own that
// every child moves into and that the watchdog kills whole.
void take_interrupts();

// True once an interrupt key has come; it stays true.
bool interrupted();

// Holds the interrupt signals back while hold is set, so that a step that must not stop midway
// runs to its end; a signal that came meanwhile counts once they are let through again.
void hold_interrupts(bool hold);

// What reads a child's standard output or error as it comes.
class Reader {
 public:
  // Takes the next bytes; false ends the child at once (an answer past its limit).
  virtual bool take(std::string_view bytes) = 0;

 protected:
  ~Reader() = default;
};

// A reader that keeps the last bytes it took, for what a child said before it failed.
class Tail final : public Reader {
 public:
  bool take(std::string_view bytes) override;
  // The last lines, at most lines of them and without the line end after the last, each line
  // end a blank when flat is set.
  std::string last_lines(size_t lines, bool flat) const;

 private:
  std::string text_;  // the last 4000 bytes or so
};

// The number that a descriptor handed to a child has there: the first after the standard ones.
inline constexpr int kHandedFd = 3;

// What a child is held to, set in the child between fork and exec.
struct Limits {
  uint64_t address_space = 0;  // RLIMIT_AS in bytes; 0: not set
  int64_t cpu_seconds = -1;    // RLIMIT_CPU, SIGXCPU at it and SIGKILL a second later; -1: not set
  bool unlimited_stack = false;  // RLIMIT_STACK as high as the hard limit lets it
  bool no_core = false;          // RLIMIT_CORE 0
  int core = -1;                 // pinned to this CPU (sched_setaffinity); -1: not pinned
};

// How a child is started. Every child starts with an empty signal mask, the signals that
// testset takes or ignores at their defaults, and, on Linux, SIGKILL as its parent-death signal,
// so that it ends with testset (the kernel clears that setting in the child's own children).
// The parent-death signal follows the thread that started the child: start only from the
// thread that waits.
struct Start {
  std::vector<std::string> argv;  // argv[0] is the path of the program, never looked up
  int dir = -1;                   // the folder it runs in, held open; -1: testset's own
  int input = -1;  // its standard input, opened anew read-only at offset 0; -1: /dev/null
  int handed = -1;                // a descriptor it gets as kHandedFd; -1: none
  Reader* output = nullptr;       // its standard output; null: /dev/null
  Reader* errors = nullptr;       // its standard error; the same as output: one pipe for both
  bool own_group = false;         // a process group of its own, ended whole with it
  int64_t timeout_ms = -1;        // ended once it has run this long; -1: never
  Limits limits;
};

// A child that has ended, and all its output read.
struct Ended {
  int child = 0;  // what start gave
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, when one did
  bool timed_out = false;
  bool stopped = false;  // a reader said to stop
  int64_t cpu_ms = 0;    // user + system time, from wait4
  int64_t wall_ms = 0;   // from its start to its exit
};

// How the child ended, in words: "exit code 3", "killed by signal 11 (Segmentation fault)".
std::string how_it_ended(const Ended& ended);

// Starts a child; its number for wait and end, or 0 with the reason in error. busy, when given,
// is set when the system refused for want of resources (EAGAIN, EMFILE, ENFILE, ENOMEM), which
// a child that ends may give back: a pool that runs others can wait for one and go on narrower.
int start(const Start& how, std::string* error, bool* busy = nullptr);

enum class Wait : uint8_t { kEnded, kInterrupted, kNoChild };

// Whether a reason that ends so (the system's words for EAGAIN, EMFILE, ENFILE or ENOMEM) is a
// refusal for want of resources, which a child that ends may give back.
bool for_want_of_resources(const std::string& why);

// Reads the children's output and waits until one has ended, or an interrupt key comes.
Wait wait(Ended* ended);

// Ends every child that runs, the generators by SIGINT (as a Ctrl-C ends them, cleanly) and a
// group of its own by SIGKILL, then every process that a child left behind; all are reaped
// within about a second. A process that does not end by then (one in uninterruptible sleep,
// state D) is given back as one line with its pid and state, and is left.
std::vector<std::string> end_all();

// Ends every process that a child left behind and that came to testset, the children that
// still run excepted, within about half a second, as end_all does; a line for each that did not
// end. (wait() already sends each such process SIGKILL as the child it came from is seen to end,
// where Linux lists testset's children in /proc.)
std::vector<std::string> end_left_behind();

// The CPUs this process may run on (sched_getaffinity), in order.
std::vector<int> usable_cores();

// A copy of the bytes of the open file fd that no one can change, at offset 0, or -1 with the
// reason: a memfd sealed against writing, growing and shrinking, and against new seals; where
// memfd is missing, an unlinked temporary file of mode 0400. The standard input of the runs of
// one test, each of which gets a read-only opening of its own.
int sealed_copy(int fd, std::string* error);

// Milliseconds of a clock that only goes forward.
int64_t now_ms();

// The path of the running program itself; empty when the system does not say.
std::string own_path();

bool is_terminal(std::FILE* stream);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string temp_root();

// Runs work(context) on threads at once, at most count of them with this one among them, and
// comes back once every one has come back; where the system starts fewer, fewer run, so work
// must take its share of the job itself and finish it however many run. The threads share
// malloc's one arena.
void side_by_side(size_t count, void (*work)(void*), void* context);

}  // namespace sys

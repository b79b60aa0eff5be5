// What testset needs of the operating system beyond its files: the interrupt keys, taken as an
// event at every wait, and the one pool of child processes, started with posix_spawn, whose
// output testset reads itself as it comes. The only file of testset beside tools/files_posix.cc
// that includes system headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// Takes the interrupt keys (SIGINT, SIGTERM, SIGHUP) as events: a blocked call comes back, every
// wait of the pool ends, and interrupted() says so. A key that testset was started with ignored,
// as a shell's background job is, stays ignored. On Linux testset also becomes the reaper of
// whatever its children leave behind, so that end_all() can end that too.
void take_interrupts();

// True once an interrupt key has come; it stays true.
bool interrupted();

// Holds the interrupt keys back while hold is set, so that a step that must not stop midway
// runs to its end; a key that came meanwhile counts once they are let through again.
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

// How a child is started.
struct Start {
  std::vector<std::string> argv;  // argv[0] is the path of the program, never looked up
  int dir = -1;                   // the folder it runs in, held open; -1: testset's own
  int input = -1;                 // its standard input; -1: /dev/null
  int handed = -1;                // a descriptor it gets as kHandedFd; -1: none
  Reader* output = nullptr;       // its standard output; null: /dev/null
  Reader* errors = nullptr;       // its standard error; the same as output: one pipe for both
  bool own_group = false;         // a process group of its own, ended whole with it
  int64_t timeout_ms = -1;        // ended once it has run this long; -1: never
};

// A child that has ended, and all its output read.
struct Ended {
  int child = 0;  // what start gave
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, when one did
  bool timed_out = false;
  bool stopped = false;  // a reader said to stop
};

// How the child ended, in words: "exit code 3", "killed by signal 11 (Segmentation fault)".
std::string how_it_ended(const Ended& ended);

// Starts a child; its number for wait and end, or 0 with the reason in error.
int start(const Start& how, std::string* error);

enum class Wait : uint8_t { kEnded, kInterrupted, kNoChild };

// Reads the children's output and waits until one has ended, or an interrupt key comes.
Wait wait(Ended* ended);

// Ends every child that runs, the generators by SIGINT (as a Ctrl-C ends them, cleanly) and a
// group of its own by SIGKILL, then every process that a child left behind; all are reaped.
void end_all();

// Milliseconds of a clock that only goes forward.
int64_t now_ms();

// The path of the running program itself; empty when the system does not say.
std::string own_path();

bool is_terminal(std::FILE* stream);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string temp_root();

}  // namespace sys

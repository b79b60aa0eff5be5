// What testset needs of the operating system: child processes in process groups of their own,
// waiting for them with a deadline, the interrupt keys taken as events, and a few file calls
// that the C++ library lacks. The only file of testset that includes system headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sys {

// How a child is started. Descriptors left at -1 get /dev/null.
struct Spawn {
  std::vector<std::string> argv;  // argv[0] is the path of the program, never looked up
  std::string dir;                // the current directory of the child; empty: ours
  int input = -1;
  int output = -1;
  int errors = -1;
  bool own_group = false;  // a process group of its own, which kill_group ends whole
};

// A child that has ended.
struct Ended {
  int pid = 0;
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
};

enum class Wait : uint8_t { kEnded, kTimedOut, kInterrupted };

// Blocks the interrupt keys (SIGINT, SIGTERM, SIGHUP) and SIGCHLD, so that they are taken as
// events by wait_child and interrupted() instead of ending testset with children left behind.
void take_signals();

// Starts a child; its pid, or -1 with the reason in error.
int spawn(const Spawn& how, std::string* error);

// Waits up to timeout_ms (forever when negative) for any child to end, or for an interrupt key
// that comes meanwhile.
Wait wait_child(int64_t timeout_ms, Ended* ended);

// True once an interrupt key has come; it stays true.
bool interrupted();

// Ends the child and every process of the group that own_group gave it. wait_child does the
// same for such a child as it ends, so that nothing it started outlives it.
void kill_group(int pid);

// Milliseconds of a clock that only goes forward.
int64_t now_ms();

// The path of the running program itself; empty when the system does not say.
std::string own_path();

bool is_terminal(std::FILE* stream);

// A new folder only we can use, PARENT/PREFIX.XXXXXX; empty with the reason in error.
std::string make_private_dir(const std::string& parent, const char* prefix, std::string* error);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string temp_root();

// Reads bytes as a stream, so that what reads files can read bytes already in memory.
std::FILE* open_bytes(const std::string& bytes);

// Makes what was written to the stream durable before it is renamed into place.
bool sync(std::FILE* stream);

// The text of a system error number.
std::string error_text(int error_number);

}  // namespace sys

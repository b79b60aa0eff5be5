// Running the built programs as a user would, for the tests: in a folder of their own, with
// standard output captured or broken on purpose and with resource limits, then looking at the
// exit code, the output bytes and the files left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pairs/pairs.h"
#include "tools/tasks.h"

namespace harness {

// A folder under $TMPDIR (or /tmp) that is removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Where the program's standard output goes.
enum class Output {
  kFile,        // a regular file, read back afterwards
  kPipe,        // a pipe that is read until the program ends
  kDevFull,     // /dev/full: a character device on which every write fails
  kClosed,      // descriptor 1 not open at all
  kBrokenPipe,  // a pipe whose reading end is already closed
};

struct Run {
  static Run in(const std::string& dir, std::vector<std::string> args) {
    Run how;
    how.dir = dir;
    how.args = std::move(args);
    return how;
  }

  std::vector<std::string> args;  // argv[1], argv[2], ...
  std::string dir;                // the current directory of the run
  Output output = Output::kFile;
  std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes
  std::optional<uint64_t> open_file_limit;  // RLIMIT_NOFILE
  bool remove_dir_first = false;            // dir is deleted once it is the current directory
  std::optional<int> interrupt_after_ms;    // SIGINT after this long,
  std::string interrupt_once_written;       // or as soon as this file in dir holds a byte
  bool interrupt_ignored = false;           // started with SIGINT ignored, as a background job
  std::optional<unsigned> umask;            // the file mode creation mask of the run
  // Stopped as soon as this file in dir holds a byte, or each time it stops itself (the stop
  // of the fault seam); while_stopped is called with the program stopped, given its process id
  // (0 when it had already ended), and then the program goes on.
  std::string stop_once_written;
  bool stops_itself = false;
  std::function<void(int pid)> while_stopped;
};

struct Outcome {
  int exit_code = -1;  // -1 when the program died by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out;     // the bytes written to standard output
};

Outcome run(const std::string& program, const Run& how);

// The file of one test, from a run in an empty folder that must end with 0, write nothing to
// standard output and leave only that file behind; task_code is the prefix of its name.
std::string written_test(const std::string& program, const std::string& task_code, int test);

// A small tmpfs of its own, mounted over a fresh folder in a mount namespace that only this test
// process and its children see, so that a program run in it meets a disk that is really full.
// Mounting needs root and a system that allows it; refused() then says why it was not done.
class SmallDisk {
 public:
  explicit SmallDisk(uint32_t kib);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::string& refused() const { return refused_; }

 private:
  TempDir dir_;
  std::string refused_;  // empty once the disk is mounted
};

// A mount that only this test process and its children see, in a mount namespace of their own:
// a file bound over a name (kBind, from source), or an empty tmpfs over a folder (kTmpfs, over
// /proc, say). Mounting needs root; refused() then says why it was not done.
class OwnMount {
 public:
  enum class Kind { kBind, kTmpfs };
  OwnMount(Kind kind, const std::string& source, const std::string& onto);
  ~OwnMount();
  OwnMount(const OwnMount&) = delete;
  OwnMount& operator=(const OwnMount&) = delete;

  const std::string& refused() const { return refused_; }

 private:
  std::string onto_;
  std::string refused_;  // empty once mounted
};

// What a generator routine writes: it runs inside an empty folder (which is the current
// directory meanwhile) with a fresh test file "out.in" and the seed at 0.
struct Written {
  std::string bytes;               // the content of out.in
  std::vector<std::string> files;  // the names in the folder afterwards
  uint16_t error = 0;              // the pending error after the close
};
Written written_by(const std::function<void()>& writer);

// A built program, and the task code that its files' names start with.
struct Program {
  const char* path;
  const char* task_code;
};
// The programs of the tasks, found by the paths that the build defines (define_program_paths).
inline constexpr Program kJat = {JATBUILD, "jat"};
inline constexpr Program kZum = {ZUMBUILD, "zum"};
inline constexpr Program kVos = {VOSBUILD, "vos"};
// Every program in the order of the table of the tasks, for the tests that go over them all.
inline constexpr Program kPrograms[] = {kJat, kZum, kVos};
constexpr bool programs_follow_tasks() {
  if (std::size(kPrograms) != tasks::kCount) return false;
  for (size_t i = 0; i < tasks::kCount; ++i) {
    const std::string_view path = kPrograms[i].path;
    const std::string_view program = tasks::kTasks[i].program;
    if (kPrograms[i].task_code != std::string_view(tasks::kTasks[i].code) ||
        !path.ends_with(program) || path.size() == program.size() ||
        path[path.size() - program.size() - 1] != '/') {
      return false;
    }
  }
  return true;
}
static_assert(programs_follow_tasks(), "harness::kPrograms does not follow tools/tasks.h");
// zumbuild's scratch file, by the name the program gives it.
inline constexpr const char* kScratch = pairs::kScratchName;
// The name of the file of a test: task code, number, ".in".
std::string test_file(const Program& program, int test);
// The correct file of a test, from a run on its own (written_test), kept for the next call.
const std::string& correct_file(const Program& program, int test);
// The test numbers of the program's task, rising, as the manifest of the 27 files lists them.
std::vector<int> tests_of(const Program& program);
// zumbuild's scratch file when it is complete: the pair lines of the test file, each with its
// line end.
std::string correct_scratch(const Program& zumbuild, int test);

// Every name in a folder with its bytes; kAFolder, kAFifo and a_link_to(target) stand for what
// is not a plain file, which is never opened.
using Files = std::map<std::string, std::string>;
extern const std::string kAFolder;
extern const std::string kAFifo;
std::string a_link_to(const std::string& target);
Files files_in(const std::string& dir);
// Empty when the two sets of files are the same; otherwise the names, or the sizes and the first
// differing byte of each file that differs, never megabytes of text.
std::string difference(const Files& found, const Files& expected);
// A test failure when the folder holds other files than expected.
void expect_folder(const std::string& dir, const Files& expected);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);

}  // namespace harness

// The front end that testcheck and testview share: the command line, the run over the files,
// each file's line and the exit codes, so that both tools say the same of every file.
// Standard C++ only, like the check itself: it is part of the validator a judge builds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "layout.h"

namespace front_end {

enum class Tool : uint8_t { kCheck, kView };

struct Options {
  Tool tool = Tool::kCheck;
  bool task_given = false;  // --task: the task of every file, whatever its name
  layout::Task task = layout::Task::kGrid;
  layout::LineEnds ends = layout::LineEnds::kCrLf;
  bool judge = false;        // testcheck --judge: lines on standard error, exit 42 or 43
  const char* out = "view";  // testview --out: the folder of the pictures and the page
  int out_fd = -1;           // testview --out-fd: that folder as a descriptor it was handed, or -1
  bool plain_files = false;  // testview --plain-files: any other kind of file refused unopened
  char** files = nullptr;
  int file_count = 0;
};

// What parse gives when the run goes on to the files.
inline constexpr int kGoOn = -1;

// Reads the command line of the tool into options; gives kGoOn, or the exit code of a run that
// ends here: --help or --version printed, or a usage error explained on standard error.
int parse(Tool tool, int argc, char** argv, Options* options);

// What a tool does with each file beside checking it.
class Hooks {
 public:
  // Opens the file at path for reading: a stream, or null with why set.
  virtual std::FILE* open(const char* path, std::string* why) = 0;
  // Called before the check of file, open at its start: the sink for the check to feed, or null.
  virtual layout::Sink* sink_for(const char* path, layout::Task task, std::FILE* file) = 0;
  // Called once for every file, after its line is printed, with its report and exit code (0 to
  // 2); gives the file's exit code, which a failure of the tool's own may raise.
  virtual int checked(const char* path, const layout::Report& report, int exit_code) = 0;

 protected:
  ~Hooks() = default;
};

// Checks each file of options in turn (a file named - is standard input) and prints its line;
// gives the highest exit code of the files: 0 all good, 1 a file is bad, 2 one is not checked.
int check_files(const Options& options, Hooks* hooks);

// Ends the run: the lines must have arrived. Gives the run's exit code, the files' own or, for
// a judge, 42 when all are good and 43 when one is bad.
int finish(const Options& options, int files_exit_code);

}  // namespace front_end

// testset's command line: the command, its folders and its options, read through the parser
// that testcheck and testview share and checked before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/layout.h"
#include "tools/testset/formats.h"
#include "tools/testset/programs.h"

namespace command_line {

enum class Command : uint8_t { kWrite, kVerify, kPack, kJudge, kHelp, kVersion };

// testset's exit codes.
inline constexpr int kExitGood = 0;
inline constexpr int kExitDiffers = 1;  // a file differs, is missing or refused; a solution failed
inline constexpr int kExitCannotRun = 2;
// pack: OUT holds the new pack whole, but its report could not be written (standard output
// full or closed once the files had moved in); a report that fails before then stops the pack
// with 2, OUT as it was.
inline constexpr int kExitNotReported = 3;
inline constexpr int kExitInterrupted = 130;  // as a shell reports a run ended by Ctrl-C

// The default of --answer-limit, in MiB: the output limit of the formats that state one, which
// an answer must fit, since a judge holds a contestant's output to the same limit. problemtools
// refuses a package with an answer file past limits.output, 8 MiB unless problem.yaml says
// otherwise, and DOMjudge's output limit is 8192 kB unless set. cms states none, and gets the
// same: no answer of these tasks comes near it.
inline constexpr uint64_t kDefaultAnswerLimitMib = 8;
// The largest --answer-limit, in MiB: no pack can have written a longer answer.
inline constexpr uint64_t kLongestAnswerLimitMib = 1 << 20;

// The memory limit of judge's runs unless --memory-limit gives one, in MiB, as BAPCtools holds
// its runs to it; pack writes it into the packages it judged.
inline constexpr uint64_t kDefaultMemoryMib = 2048;

// One solution named on the command line: --solution TASK/VERDICT=PATH.
struct NamedSolution {
  size_t task = 0;
  std::string verdict;  // accepted, wrong_answer, ...
  std::string path;
};

struct Options {
  Command command = Command::kHelp;
  std::string dir = ".";  // write and verify: the folder; pack: OUT; judge: the set, if given
  bool dir_given = false;
  programs::Where where;
  bool json = false;
  bool view = false;
  // pack only:
  const formats::Row* format = nullptr;  // the format, and for icpc its version
  layout::LineEnds line_ends = layout::LineEnds::kLf;
  std::string answers[tasks::kCount];  // the command that makes a task's answers; empty: none
  uint64_t time_limit_ms[tasks::kCount] = {};   // 0: none given
  uint64_t memory_mib[tasks::kCount] = {};      // 0: none given
  std::vector<const manifest::Entry*> samples;  // in test order
  std::string statements[tasks::kCount];        // the file of a task's statement; empty: none
  std::string license;                          // empty: none given
  std::string rights_owner;                     // empty: none given
  int64_t answer_timeout_ms = 60000;
  uint64_t answer_limit = kDefaultAnswerLimitMib << 20;  // bytes
  // judge only:
  std::string solutions;  // --solutions FOLDER; empty: none
  std::vector<NamedSolution> named_solutions;
  uint64_t ac_to_time_limit = 2000;  // thousandths, from --time-multipliers AC=..,TLE=..
  uint64_t time_limit_to_tle = 1500;
  uint64_t resolution_ms = 1000;  // --time-resolution
  bool time_defaults = true;      // neither the multipliers nor the resolution were given
  int64_t timeout_ms = 60000;     // --timeout: the wall limit of the runs that set the limit
  unsigned jobs = 0;              // --jobs; 0: one per core but one
};

extern const char kUsage[];

// Reads the arguments; false with the reason in error.
bool parse(int argc, char** argv, Options* options, std::string* error);

}  // namespace command_line

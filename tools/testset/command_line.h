// testset's command line: the command, its folders and its options, checked before anything
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/testset/programs.h"

namespace command_line {

enum class Command : uint8_t { kWrite, kVerify, kPack, kHelp, kVersion };

// testset's exit codes.
inline constexpr int kExitGood = 0;
inline constexpr int kExitDiffers = 1;  // a file differs, is missing or refused; a solution failed
inline constexpr int kExitCannotRun = 2;
inline constexpr int kExitInterrupted = 130;  // as a shell reports a run ended by Ctrl-C

struct Answers {
  size_t task;  // index into tasks::kTasks
  std::string command;
};

struct Options {
  Command command = Command::kHelp;
  std::string dir = ".";  // write and verify: the folder; pack: OUT
  std::string format;     // pack only
  programs::Where where;
  bool json = false;
  bool view = false;
  bool lf = false;
  std::vector<Answers> answers;
  int64_t answer_timeout_ms = 60000;
};

extern const char kUsage[];

// Reads the arguments; false with the reason in error.
bool parse(int argc, char** argv, Options* options, std::string* error);

}  // namespace command_line

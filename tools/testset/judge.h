// testset judge: the setter's solutions built once each and run on every test of a proved set,
// as the judges run them, their outputs checked by the formats' default validator, each held to
// what its folder expects, and the time limit given or derived from their times.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/tasks.h"
#include "tools/testset/command_line.h"
#include "tools/testset/solutions.h"

namespace judge {

using Solution = solutions::Solution;

struct Task {
  std::vector<Solution> solutions;  // in name order
  std::string submissions_yaml;     // path of FOLDER/TASK/submissions.yaml; empty: none
  uint64_t time_limit_ms = 0;       // given or derived
  uint64_t resolution_ms = 1000;
  double ac_to_time_limit = 2.0, time_limit_to_tle = 1.5;
  bool defaults = true;                   // resolution and multipliers are the defaults
  std::vector<std::string> answers_argv;  // runs the task's first accepted solution, as
                                          // built; empty: none (valid while Outcome lives)
};

// What judge leaves its caller: each task's solutions and limit, and the private folder that
// holds the built solutions, removed when the outcome is destroyed.
struct Outcome {
  Outcome();
  ~Outcome();
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;

  Task tasks[tasks::kCount];
  struct Work;
  std::unique_ptr<Work> work;
};

// Judges the solutions that options name against the set in set_dir (a folder held open,
// already proved), printing judge's report; gives testset's exit code.
int run(const command_line::Options& options, int set_dir, Outcome* outcome);

// The judge command: the set in DIR proved, or written and proved in a private folder of its
// own, then judged, and proved again at the end; gives testset's exit code.
int command(const command_line::Options& options);

}  // namespace judge

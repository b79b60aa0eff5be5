// The setter's solutions for judge: found as TASK/VERDICT/NAME under a folder, as a package's
// submissions/ holds them, and what each is expected to do, from its folder's defaults and the
// task's submissions.yaml with its globs over solutions and over tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solutions {

// The verdicts of a run, as bits, so that a set of them is one byte.
inline constexpr uint8_t kAccepted = 1;
inline constexpr uint8_t kWrongAnswer = 2;
inline constexpr uint8_t kTooSlow = 4;
inline constexpr uint8_t kCrashed = 8;
inline constexpr uint8_t kEveryVerdict = 15;

// AC, WA, TLE or RTE, for one verdict bit.
const char* verdict_code(uint8_t verdict);

// "AC", "RTE, TLE or WA": the verdicts of a set, in the order the formats list them.
std::string verdicts_named(uint8_t verdicts);

// A verdict folder and what a solution in it is held to when nothing else is said.
struct Folder {
  const char* name;
  uint8_t permitted;  // every test's verdict is one of these
  uint8_t required;   // and some test's verdict is one of these
};

inline constexpr Folder kFolders[] = {
    {"accepted", kAccepted, kEveryVerdict},
    {"wrong_answer", kAccepted | kWrongAnswer, kWrongAnswer},
    {"time_limit_exceeded", kAccepted | kTooSlow, kTooSlow},
    {"run_time_error", kAccepted | kCrashed, kCrashed},
    {"rejected", kEveryVerdict, kCrashed | kTooSlow | kWrongAnswer},
    {"brute_force", kAccepted | kCrashed | kTooSlow, kCrashed | kTooSlow},
};

// The folder of that name; nullptr when there is none.
const Folder* folder_of(std::string_view name);

// "accepted, wrong_answer, ... or brute_force".
std::string folder_names();

// One of the setter's solutions, as found.
struct Solution {
  size_t task;          // index into tasks::kTasks
  std::string verdict;  // its folder: accepted, wrong_answer, time_limit_exceeded, ...
  std::string name;     // NAME under that folder: a source file or a folder of sources
  std::string path;     // where it is on disk
};

// The solutions of every task under folder, each task's in name order (VERDICT/NAME), and each
// task's submissions.yaml where there is one (yaml[task] empty otherwise). Names that begin with
// a dot are passed over; anything else that is no task, no verdict folder or no solution gives
// false with one line in error.
bool find(const std::string& folder, std::vector<Solution>* found, std::string yaml[],
          std::string* error);

// Whether a glob matches path or a folder above it: '*' stands for any run of characters but
// '/', and {a,b} for either choice; nothing else is special.
bool glob_matches(std::string_view glob, std::string_view path);

// What a solution is held to, on the tests that tests matches (every test when empty).
struct Rule {
  std::string source;  // where it comes from: "the defaults of wrong_answer", "submissions.yaml
                       // line 3 (wrong_answer/*)"
  std::string tests;   // a glob over the tests' names, sample/01-jat1; empty: every test
  uint8_t permitted = kEveryVerdict;
  uint8_t required = kEveryVerdict;
  // kNever: use_for_time_limit false, which keeps the solution out of both bounds.
  enum class Bound : uint8_t { kNone, kLower, kUpper, kNever } bound = Bound::kNone;
};

// A task's submissions.yaml, read.
struct Expectations {
  struct Entry {
    std::string glob;  // over VERDICT/NAME
    std::vector<Rule> rules;
  };
  std::vector<Entry> entries;  // the folders' defaults first, merged with the file's
};

// The defaults alone, as for a task without submissions.yaml.
Expectations defaults();

// Reads the text of a submissions.yaml over the defaults; false with the line and the fault in
// error. Only what judge can hold a solution to is taken: a key it cannot (language,
// entrypoint, score, message) is refused rather than passed over.
bool read_yaml(std::string_view text, Expectations* expectations, std::string* error);

// The rules of the solution VERDICT/NAME.
std::vector<Rule> rules_of(const Expectations& expectations, const std::string& verdict,
                           const std::string& name);

// Whether a solution with these rules sets the lower bound of the time limit, or its upper; none
// does when one of them says it never does.
bool bounds(const std::vector<Rule>& rules, Rule::Bound bound);

// What a solution did on one test.
struct Result {
  std::string test;  // sample/01-jat1
  uint8_t verdict;   // one bit
};

// The ways the results break the rules, one line each; none when it meets them all.
std::vector<std::string> unmet(const std::vector<Rule>& rules, const std::vector<Result>& results);

}  // namespace solutions

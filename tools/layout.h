// The exact layouts of the grid, pair-list and tree-string test files, checked as a byte
// stream in bounded memory: what testcheck says about one file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace layout {

enum class Task : uint8_t { kGrid, kPairs, kTree };

enum class Verdict : uint8_t {
  kGood,         // the layout holds; text is the summary
  kBad,          // the first fault, at line and column
  kUncheckable,  // the layout may hold, but the file is beyond what can be checked
  kUnreadable,   // a read failed; text is the system's reason
};

// Past these the repeated-pair check and the height need more memory than testcheck keeps.
inline constexpr uint32_t kMaxCheckedVertex = 4096;
inline constexpr uint32_t kMaxMeasuredDepth = 8388607;

struct Report {
  Verdict verdict = Verdict::kGood;
  uint64_t line = 0;  // 1-based; for kBad and kUncheckable only
  uint64_t column = 0;
  // "ok: ..." when good; "LINE:COLUMN: what is wrong" when bad or uncheckable; the system's
  // reason when unreadable.
  char text[200] = {};
};

// Reads file to its end (or to the first fault) and checks it against the layout of task.
Report check_file(std::FILE* file, Task task);

// The task whose code (jat, zum or vos, in any case) text starts with; false when none.
bool task_of_code(const char* text, Task* task);
// The task from the first three letters of the file's own name, after any folder.
bool task_of_path(const char* path, Task* task);

// Prints testcheck's line for the report on path and gives the exit code it calls for: 0 good,
// 1 bad, 2 beyond the checks or unreadable.
int print_report(std::FILE* out, const char* path, const Report& report);

}  // namespace layout

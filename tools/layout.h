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

}  // namespace layout

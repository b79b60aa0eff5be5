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

// The line ends a file is checked for: the generators' own CR LF with none after the last line,
// or the form that judges ask for, every CR LF made a lone LF and one LF ending the file.
enum class LineEnds : uint8_t { kCrLf, kLf };

// What a check has read so far, handed on in file order as it goes: so a second user of the
// numbers (testview's drawings) reads the file once, through the check. Only a report of kGood
// says that what was handed on is the whole of a good file.
class Sink {
 public:
  // The header of a grid, before its values.
  virtual void grid(uint32_t rows, uint32_t columns) = 0;
  // The next value of a grid, row by row.
  virtual void value(uint32_t value) = 0;
  // The next pair of a pair list.
  virtual void pair(uint32_t first, uint32_t second) = 0;
  // A node of a tree string in preorder: its number of children and its depth, kDepthUnknown
  // once the depths are past what the check measures.
  virtual void node(uint32_t children, uint64_t depth) = 0;

 protected:
  ~Sink() = default;
};

inline constexpr uint64_t kDepthUnknown = ~uint64_t{0};

// Where a check reads its bytes: a file, or bytes that the caller makes as they are asked for.
class Source {
 public:
  // Up to most bytes into into; 0 at the end, or when a read failed, which error() then tells.
  virtual size_t read(unsigned char* into, size_t most) = 0;
  // The errno of the read that failed; 0 while none did.
  virtual int error() const = 0;

 protected:
  ~Source() = default;
};

// Reads the bytes of source to their end (or to the first fault) and checks them as
// check_file does.
Report check_source(Source& source, Task task, LineEnds ends = LineEnds::kCrLf,
                    Sink* sink = nullptr);

// Reads file to its end (or to the first fault) and checks it against the layout of task with
// the line ends given; sink, when there is one, is handed what is read.
Report check_file(std::FILE* file, Task task, LineEnds ends = LineEnds::kCrLf,
                  Sink* sink = nullptr);

// Whether the pair-list file checked last listed the ordered pair first, second, both of them
// 1 to kMaxCheckedVertex; what its repeated-pair check kept, valid until the next check.
bool was_listed(uint32_t first, uint32_t second);

// The task whose code (jat, zum or vos, in any case) text starts with; false when none.
bool task_of_code(const char* text, Task* task);
// The task from the first three letters of the file's own name, after any folder.
bool task_of_path(const char* path, Task* task);

}  // namespace layout

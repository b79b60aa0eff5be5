// The three layouts, each checked in one pass over the bytes through a fixed buffer. The check
// stops at the first fault, so a report names the first thing wrong and where it stands.
#include "layout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tasks.h"

namespace layout {
namespace {

constexpr int kEnd = -1;  // what peek gives at the end of the file
constexpr uint64_t kNoLimit = 4294967295u;
constexpr uint64_t kMaxValue = 10000;
constexpr uint64_t kMaxVertex = 65535;  // vertex numbers are 16-bit
constexpr uint64_t kMaxPairCount = 2147483647;

struct Position {
  uint64_t line;
  uint64_t column;
};

// The bytes of a stream, with the errno of a read that failed.
class FileSource final : public Source {
 public:
  explicit FileSource(std::FILE* stream) : stream_(stream) {}
  size_t read(unsigned char* into, size_t most) override {
    errno = 0;
    size_t got = std::fread(into, 1, most, stream_);
    if (got == 0 && std::ferror(stream_)) error_ = errno != 0 ? errno : EIO;
    return got;
  }
  int error() const override { return error_; }

 private:
  std::FILE* stream_;
  int error_ = 0;
};

// One bit for each ordered pair of 1..kMaxCheckedVertex, first number major: 2 MiB.
constexpr size_t kPairWords = size_t{kMaxCheckedVertex} * kMaxCheckedVertex / 64;
// One bit for each depth up to kMaxMeasuredDepth: 1 MiB.
constexpr size_t kDepthWords = (size_t{kMaxMeasuredDepth} + 1) / 64;

// What a check reads into and marks, one set for each thread that checks, since testset proves
// files side by side. It is made by calloc at the thread's first check, so its pages cost
// nothing until a check writes them, as they would in a static table.
struct Tables {
  unsigned char chunk[65536];
  // The rows that a pair-list check set stay until the start of the next, which clears them:
  // was_listed reads them.
  uint64_t seen_pairs[kPairWords];
  uint64_t rows_set;  // rows 1 to rows_set may hold bits
  // The depths of the child positions still open besides the current one, one bit per depth.
  // Each is the second child of a two-child node on the path from the root to the current
  // node, so no two share a depth: a bit per level holds them all in a table of fixed size,
  // where a stack of depths would grow with the number of nodes.
  uint64_t open_depths[kDepthWords];
};

struct FreeTables {
  void operator()(Tables* tables) const { std::free(tables); }
};
thread_local std::unique_ptr<Tables, FreeTables> own_tables;

// This thread's tables; null when there is no memory for them.
Tables* tables() {
  if (own_tables == nullptr) own_tables.reset(static_cast<Tables*>(std::calloc(1, sizeof(Tables))));
  return own_tables.get();
}

struct Reader {
  Source* source = nullptr;
  unsigned char* chunk = nullptr;  // of the thread's tables
  Position at = {1, 1};            // of the byte that peek shows
  size_t held = 0;
  size_t next = 0;
  int error = 0;  // errno of a failed read, which ends the file early
  bool failed = false;
};

int peek(Reader& in) {
  if (in.next == in.held) {
    if (in.failed) return kEnd;
    in.held = in.source->read(in.chunk, sizeof Tables::chunk);
    in.next = 0;
    if (in.held == 0) {
      in.error = in.source->error();
      in.failed = in.error != 0;
      return kEnd;
    }
  }
  return in.chunk[in.next];
}

// Takes the byte that peek showed.
void advance(Reader& in) {
  if (in.chunk[in.next++] == '\n') {
    ++in.at.line;
    in.at.column = 1;
  } else {
    ++in.at.column;
  }
}

bool is_line_end(int byte) {
  return byte == '\r' || byte == '\n';
}
bool is_digit(int byte) {
  return byte >= '0' && byte <= '9';
}

// ---- Report text ----------------------------------------------------------------------------

// A byte of the file, named for the reader of a report.
struct Byte {
  int value;
};

void add(Report& report, const char* text) {
  size_t length = std::strlen(report.text);
  size_t room = sizeof report.text - 1 - length;
  size_t size = std::strlen(text);
  std::memcpy(report.text + length, text, size < room ? size : room);
  report.text[length + (size < room ? size : room)] = '\0';
}

void add(Report& report, uint64_t value) {
  char digits[21];
  size_t first = sizeof digits - 1;
  digits[first] = '\0';
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  add(report, digits + first);
}

void add(Report& report, Byte byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (byte.value == kEnd) return add(report, "the end of the file");
  if (byte.value == ' ') return add(report, "a blank");
  if (byte.value == '\r') return add(report, "a CR");
  if (byte.value == '\n') return add(report, "an LF");
  if (byte.value > 32 && byte.value < 127) {
    char quoted[] = {'\'', static_cast<char>(byte.value), '\'', '\0'};
    return add(report, quoted);
  }
  char code[] = {'b', 'y', 't', 'e', ' ', '0', 'x', kHex[byte.value >> 4], kHex[byte.value & 15],
                 '\0'};
  add(report, code);
}

// ---- Checking -------------------------------------------------------------------------------

struct Check {
  Reader in;
  Tables* tables = nullptr;
  Report report;
  LineEnds ends = LineEnds::kCrLf;
  Sink* sink = nullptr;  // handed each value, pair or node as it is read, when there is one
};

bool lf_form(const Check& check) {
  return check.ends == LineEnds::kLf;
}

// Sets the report to the verdict at the position with the parts as its text.
template <typename... Parts>
void report_at(Check& check, Verdict verdict, Position at, const Parts&... parts) {
  check.report.verdict = verdict;
  check.report.line = at.line;
  check.report.column = at.column;
  check.report.text[0] = '\0';
  if (verdict != Verdict::kGood) {
    add(check.report, at.line);
    add(check.report, ":");
    add(check.report, at.column);
    add(check.report, ": ");
  }
  (add(check.report, parts), ...);
}

// Reports the fault; always false, so that a check can end with return fail(...).
template <typename... Parts>
bool fail(Check& check, Position at, const Parts&... parts) {
  report_at(check, Verdict::kBad, at, parts...);
  return false;
}

template <typename... Parts>
void summary(Check& check, const Parts&... parts) {
  report_at(check, Verdict::kGood, Position{0, 0}, "ok: ", parts...);
}

struct Number {
  uint64_t value;
  Position at;
};

// Reads a plain decimal at the current position: digits only, no leading zero, at most 32
// bits. Numbers are read only at the start of a line or after a blank, which tells what a
// blank or a line end found here means.
bool read_number(Check& check, const char* what, Number* number) {
  Reader& in = check.in;
  number->at = in.at;
  number->value = 0;
  int byte = peek(in);
  if (!is_digit(byte)) {
    bool line_start = in.at.column == 1;
    Position before = {in.at.line, in.at.column - 1};  // the blank before this byte
    if (byte == ' ') {
      return fail(check, in.at,
                  line_start ? "blank at the start of a line" : "two blanks in a row");
    }
    if (is_line_end(byte)) {
      return line_start ? fail(check, in.at, "empty line")
                        : fail(check, before, "blank at the end of a line");
    }
    if (byte == kEnd) {
      if (in.at.line == 1 && line_start) return fail(check, in.at, "empty file");
      return line_start ? fail(check, in.at, "file ends where ", what, " belongs")
                        : fail(check, before, "blank at the end of the file");
    }
    return fail(check, in.at, "expected ", what, ", found ", Byte{byte});
  }
  if (byte == '0') {
    advance(in);
    if (is_digit(peek(in))) return fail(check, number->at, "leading zero in a number");
    return true;
  }
  while (is_digit(byte = peek(in))) {
    number->value = number->value * 10 + static_cast<uint64_t>(byte - '0');
    if (number->value > kNoLimit) return fail(check, number->at, "number too large");
    advance(in);
  }
  return true;
}

// A number within low..high; name says what it is in the report.
bool read_in_range(Check& check, const char* what, const char* name, uint64_t low, uint64_t high,
                   Number* number) {
  if (!read_number(check, what, number)) return false;
  if (number->value < low)
    return fail(check, number->at, name, " ", number->value, " is below ", low);
  if (number->value > high)
    return fail(check, number->at, name, " ", number->value, " is above ", high);
  return true;
}

// Takes the line end that peek shows the first byte of: CR LF, or a lone LF in the LF form.
bool read_line_end(Check& check) {
  Position at = check.in.at;
  if (lf_form(check)) {
    if (peek(check.in) == '\r') return fail(check, at, "CR in a file of LF line ends");
    advance(check.in);
    return true;
  }
  if (peek(check.in) == '\n') return fail(check, at, "LF without CR before it");
  advance(check.in);
  if (peek(check.in) != '\n') return fail(check, at, "CR without LF after it");
  advance(check.in);
  return true;
}

// One blank between two numbers of a line; what comes instead ends the check.
bool read_blank(Check& check, const char* after) {
  int byte = peek(check.in);
  if (byte != ' ')
    return fail(check, check.in.at, "expected a blank after ", after, ", found ", Byte{byte});
  advance(check.in);
  return true;
}

// The line end of a line that must have one: the header and the count line.
bool read_required_line_end(Check& check, const char* after) {
  int byte = peek(check.in);
  if (!is_line_end(byte)) {
    return fail(check, check.in.at, "expected a line end after ", after, ", found ", Byte{byte});
  }
  return read_line_end(check);
}

// Widens lowest..highest to take in value.
void widen(uint64_t* lowest, uint64_t* highest, uint64_t value) {
  if (value < *lowest) *lowest = value;
  if (value > *highest) *highest = value;
}

void check_grid(Check& check) {
  Reader& in = check.in;
  Number rows;
  Number cols;
  if (!read_in_range(check, "the row count", "row count", 1, kNoLimit, &rows) ||
      !read_blank(check, "the row count") ||
      !read_in_range(check, "the column count", "column count", 1, kNoLimit, &cols) ||
      !read_required_line_end(check, "the header")) {
    return;
  }
  if (check.sink != nullptr) {
    check.sink->grid(static_cast<uint32_t>(rows.value), static_cast<uint32_t>(cols.value));
  }
  uint64_t row = 1;
  uint64_t in_row = 0;  // values read in this row
  uint64_t lowest = kMaxValue;
  uint64_t highest = 0;
  uint64_t sum = 0;
  auto good = [&] {
    summary(check, "grid ", rows.value, "x", cols.value, ", values ", lowest, "..", highest,
            ", sum ", sum);
  };
  for (;;) {
    if (in_row == 0 && peek(in) == kEnd) {
      fail(check, in.at, "file ends after ", row - 1, " rows, the header says ", rows.value);
      return;
    }
    Number value;
    if (!read_in_range(check, "a value", "value", 1, kMaxValue, &value)) return;
    if (++in_row > cols.value) {
      fail(check, value.at, "row ", row, " has more than ", cols.value, " values");
      return;
    }
    widen(&lowest, &highest, value.value);
    sum += value.value;
    if (check.sink != nullptr) check.sink->value(static_cast<uint32_t>(value.value));

    Position after = in.at;
    int next = peek(in);
    if (next == ' ') {
      advance(in);
      continue;
    }
    if (is_line_end(next) || next == kEnd) {
      if (in_row < cols.value) {
        fail(check, after, "row ", row, " has ", in_row, " values, the header says ", cols.value);
        return;
      }
      if (next == kEnd) {
        if (row < rows.value) {
          fail(check, after, "file ends after ", row, " rows, the header says ", rows.value);
        } else if (lf_form(check)) {
          fail(check, after, "no LF at the end of the file");
        } else {
          good();
        }
        return;
      }
      if (row == rows.value) {
        if (!lf_form(check)) {
          fail(check, after, "line end after the last row (the header says ", rows.value, " rows)");
        } else if (read_line_end(check)) {
          if (peek(in) == kEnd) {
            good();
          } else {
            fail(check, in.at, "the file goes on after the last row (the header says ", rows.value,
                 " rows)");
          }
        }
        return;
      }
      if (!read_line_end(check)) return;
      ++row;
      in_row = 0;
      continue;
    }
    fail(check, after, "expected a blank or a line end, found ", Byte{next});
    return;
  }
}

// Marks the pair as seen; true when it was seen before.
bool seen_before(Tables& tables, uint64_t first, uint64_t second) {
  uint64_t bit = (first - 1) * kMaxCheckedVertex + (second - 1);
  uint64_t mask = uint64_t{1} << (bit % 64);
  bool seen = (tables.seen_pairs[bit / 64] & mask) != 0;
  tables.seen_pairs[bit / 64] |= mask;
  return seen;
}

// A vertex of the usual kind, 1 to kMaxCheckedVertex without a leading zero, read straight from
// the chunk at *at, which holds at least 5 more bytes; false, with *at anywhere, for any other.
bool take_small_vertex(const unsigned char** at, uint64_t* vertex) {
  const unsigned char* byte = *at;
  if (*byte < '1' || *byte > '9') return false;
  uint64_t value = static_cast<uint64_t>(*byte++ - '0');
  // Past four digits the value is above kMaxCheckedVertex, so at most five bytes are read.
  while (is_digit(*byte)) {
    value = value * 10 + static_cast<uint64_t>(*byte++ - '0');
    if (value > kMaxCheckedVertex) return false;
  }
  *vertex = value;
  *at = byte;
  return true;
}

// Takes a whole pair line of the usual kind at once, where read_number would take it a byte at
// a time: two different vertices of 1 to kMaxCheckedVertex, one blank, the line end, the pair
// not seen before and the line not the last, all within the chunk. Anything else is left as it
// was for the reading byte by byte, which names the fault. zum11.in's check took 26.5 ms byte by
// byte and 5.0 ms so, read from memory.
bool take_usual_pair_line(Check& check, uint64_t lines, uint64_t count, uint64_t* first,
                          uint64_t* second) {
  Reader& in = check.in;
  // "4096 4096" and CR LF, with room for the fifth digit that tells a vertex too large.
  constexpr size_t kRoom = 16;
  if (in.held - in.next < kRoom || lines + 1 >= count) return false;
  const unsigned char* start = in.chunk + in.next;
  const unsigned char* at = start;
  if (!take_small_vertex(&at, first) || *at++ != ' ' || !take_small_vertex(&at, second) ||
      *first == *second) {
    return false;
  }
  if (lf_form(check) ? at[0] != '\n' : at[0] != '\r' || at[1] != '\n') return false;
  at += lf_form(check) ? 1 : 2;
  uint64_t bit = (*first - 1) * kMaxCheckedVertex + (*second - 1);
  uint64_t mask = uint64_t{1} << (bit % 64);
  Tables& tables = *check.tables;
  if ((tables.seen_pairs[bit / 64] & mask) != 0) return false;
  tables.seen_pairs[bit / 64] |= mask;
  if (*first > tables.rows_set) tables.rows_set = *first;
  in.next += static_cast<size_t>(at - start);
  ++in.at.line;
  in.at.column = 1;
  return true;
}

void check_pairs(Check& check) {
  Tables& tables = *check.tables;
  std::memset(tables.seen_pairs, 0,
              tables.rows_set * (kMaxCheckedVertex / 64) * sizeof tables.seen_pairs[0]);
  tables.rows_set = 0;
  Reader& in = check.in;
  Number count;
  if (!read_in_range(check, "the pair count", "pair count", 0, kMaxPairCount, &count) ||
      !read_required_line_end(check, "the pair count")) {
    return;
  }
  if (count.value == 0) {
    if (peek(in) != kEnd) {
      fail(check, in.at, "more pair lines than the count 0");
      return;
    }
    summary(check, "0 pairs");
    return;
  }
  uint64_t lowest = kMaxVertex;
  uint64_t highest = 0;
  Number too_high = {0, {0, 0}};  // the first vertex past the bit table, if any
  uint64_t lines = 0;
  // The end of a list of as many lines as its count: good, or past what can be checked.
  auto complete = [&] {
    if (too_high.value != 0) {
      report_at(check, Verdict::kUncheckable, too_high.at, "cannot check repeated pairs: vertex ",
                too_high.value, " is above ", uint64_t{kMaxCheckedVertex});
    } else {
      summary(check, lines, lines == 1 ? " pair" : " pairs", ", vertices ", lowest, "..", highest,
              ", no duplicates");
    }
  };
  for (;;) {
    uint64_t usual_first = 0;
    uint64_t usual_second = 0;
    if (take_usual_pair_line(check, lines, count.value, &usual_first, &usual_second)) {
      ++lines;
      widen(&lowest, &highest, usual_first);
      widen(&lowest, &highest, usual_second);
      if (check.sink != nullptr) {
        check.sink->pair(static_cast<uint32_t>(usual_first), static_cast<uint32_t>(usual_second));
      }
      continue;
    }
    Position line_start = in.at;
    if (peek(in) == kEnd) {
      fail(check, in.at, "file ends after ", lines, " pair lines, the count says ", count.value);
      break;
    }
    Number first;
    Number second;
    if (!read_in_range(check, "a vertex", "vertex", 1, kMaxVertex, &first) ||
        !read_blank(check, "the first vertex") ||
        !read_in_range(check, "a vertex", "vertex", 1, kMaxVertex, &second)) {
      break;
    }
    ++lines;
    // A pair is judged only once its second number is seen to end: "2 11x" is no pair 2 11.
    Position after = in.at;
    int next = peek(in);
    if (next != ' ' && !is_line_end(next) && next != kEnd) {
      fail(check, after, "expected a blank or a line end, found ", Byte{next});
      break;
    }
    if (first.value == second.value) {
      fail(check, second.at, "pair of equal numbers ", first.value, " ", second.value);
      break;
    }
    if (first.value > kMaxCheckedVertex || second.value > kMaxCheckedVertex) {
      if (too_high.value == 0) too_high = first.value > kMaxCheckedVertex ? first : second;
    } else {
      if (first.value > tables.rows_set) tables.rows_set = first.value;
      if (seen_before(tables, first.value, second.value)) {
        fail(check, line_start, "pair ", first.value, " ", second.value, " is repeated");
        break;
      }
    }
    widen(&lowest, &highest, first.value);
    widen(&lowest, &highest, second.value);
    if (check.sink != nullptr) {
      check.sink->pair(static_cast<uint32_t>(first.value), static_cast<uint32_t>(second.value));
    }

    if (next == ' ') {
      advance(in);
      next = peek(in);
      if (next == ' ') {
        fail(check, in.at, "two blanks in a row");
      } else if (is_line_end(next) || next == kEnd) {
        fail(check, after, "blank at the end of a line");
      } else {
        fail(check, in.at, "more than two numbers on a pair line");
      }
      break;
    }
    if (is_line_end(next)) {
      if (!read_line_end(check)) break;
      if (lines == count.value) {
        if (peek(in) != kEnd) {
          fail(check, in.at, "more pair lines than the count ", count.value);
        } else if (lf_form(check)) {
          complete();
        } else {
          fail(check, after, "line end after the last pair");
        }
        break;
      }
      continue;
    }
    if (next == kEnd) {
      if (lines < count.value) {
        fail(check, after, "file ends after ", lines, " pair lines, the count says ", count.value);
      } else if (lf_form(check)) {
        fail(check, after, "no LF at the end of the file");
      } else {
        complete();
      }
      break;
    }
  }
}

// Takes the deepest open position no deeper than depth; one must exist. A chain of one-child
// nodes can lead below the table, which holds every open position all the same.
uint64_t take_deepest(uint64_t* open_depths, uint64_t depth) {
  if (depth > kMaxMeasuredDepth) depth = kMaxMeasuredDepth;
  uint64_t word = depth / 64;
  uint64_t bits = open_depths[word] & (~uint64_t{0} >> (63 - depth % 64));
  while (bits == 0) bits = open_depths[--word];
  uint64_t bit = 63;
  while ((bits >> bit) == 0) --bit;
  open_depths[word] &= ~(uint64_t{1} << bit);
  return word * 64 + bit;
}

void check_tree(Check& check) {
  Reader& in = check.in;
  uint64_t* open_depths = check.tables->open_depths;
  uint64_t open = 1;  // child positions not yet filled, the current one included
  uint64_t nodes = 0;
  uint64_t children[3] = {};
  uint64_t depth = 0;  // of the node that the next character describes
  uint64_t height = 0;
  uint64_t deepest_open = 0;  // the highest bit set in open_depths, for clearing
  bool measured = true;       // false once a depth passes kMaxMeasuredDepth
  Position closed_at = {0, 0};
  auto good = [&] {
    summary(check, "tree of ", nodes, nodes == 1 ? " node, " : " nodes, ", children[0], "/",
            children[1], "/", children[2], " nodes with 0/1/2 children, height ",
            measured ? "" : "at least ", height, ", leaves ", children[0]);
  };
  auto goes_on = [&](Position at) {
    fail(check, at, "the tree is complete at column ", closed_at.column, ", yet the file goes on");
  };
  for (;;) {
    Position at = in.at;
    int byte = peek(in);
    if (byte == kEnd) {
      if (nodes == 0) {
        fail(check, at, "empty file");
      } else if (open > 0) {
        fail(check, at, "file ends with ", open, open == 1 ? " child position" : " child positions",
             " still open");
      } else if (lf_form(check)) {
        fail(check, at, "no LF at the end of the file");
      } else {
        good();
      }
      break;
    }
    if (is_line_end(byte)) {
      // The LF form ends a complete tree with an LF, and nothing after it.
      if (open > 0 || !lf_form(check)) {
        fail(check, at, "line end in a tree string");
      } else if (read_line_end(check)) {
        if (peek(in) == kEnd) {
          good();
        } else {
          goes_on(in.at);
        }
      }
      break;
    }
    if (open == 0) {
      goes_on(at);
      break;
    }
    if (byte < '0' || byte > '2') {
      fail(check, at, "found ", Byte{byte}, " where only 0, 1 or 2 belongs");
      break;
    }
    advance(in);
    if (check.sink != nullptr) {
      check.sink->node(static_cast<uint32_t>(byte - '0'), measured ? depth : kDepthUnknown);
    }
    ++nodes;
    ++children[byte - '0'];
    if (measured && depth > height) height = depth;
    if (byte == '0') {
      if (--open == 0) {
        closed_at = at;
      } else if (measured) {
        depth = take_deepest(open_depths, depth);
      }
    } else if (byte == '1') {
      ++depth;
    } else {
      ++open;
      ++depth;
      if (measured && depth > kMaxMeasuredDepth) {
        // The second child's depth cannot be kept, so later depths are unknown; the first
        // child stands at this depth, which the height therefore reaches at least.
        measured = false;
        height = depth;
      }
      if (measured) {
        open_depths[depth / 64] |= uint64_t{1} << (depth % 64);
        if (depth > deepest_open) deepest_open = depth;
      }
    }
  }
  std::memset(open_depths, 0, (deepest_open / 64 + 1) * sizeof open_depths[0]);
}

}  // namespace

bool task_of_code(const char* text, Task* task) {
  for (const tasks::Task& listed : tasks::kTasks) {
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == listed.code[i];
    }
    if (same) {
      *task = listed.layout;
      return true;
    }
  }
  return false;
}

bool task_of_path(const char* path, Task* task) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\' || *at == ':') name = at + 1;
  }
  return std::strlen(name) >= 3 && task_of_code(name, task);
}

bool was_listed(uint32_t first, uint32_t second) {
  const Tables* listed = own_tables.get();
  if (listed == nullptr || first == 0 || second == 0 || first > listed->rows_set ||
      second > kMaxCheckedVertex) {
    return false;
  }
  uint64_t bit = (uint64_t{first} - 1) * kMaxCheckedVertex + (second - 1);
  return (listed->seen_pairs[bit / 64] >> (bit % 64) & 1) != 0;
}

Report check_source(Source& source, Task task, LineEnds ends, Sink* sink) {
  Check check;
  check.tables = tables();
  if (check.tables == nullptr) {
    report_at(check, Verdict::kUncheckable, Position{1, 1}, "no memory for the tables of the check");
    return check.report;
  }
  check.in.source = &source;
  check.in.chunk = check.tables->chunk;
  check.ends = ends;
  check.sink = sink;
  switch (task) {
    case Task::kGrid:
      check_grid(check);
      break;
    case Task::kPairs:
      check_pairs(check);
      break;
    case Task::kTree:
      check_tree(check);
      break;
  }
  if (check.in.failed) {
    check.report = Report{};
    check.report.verdict = Verdict::kUnreadable;
    add(check.report, std::strerror(check.in.error));
  }
  return check.report;
}

Report check_file(std::FILE* file, Task task, LineEnds ends, Sink* sink) {
  FileSource source(file);
  return check_source(source, task, ends, sink);
}

}  // namespace layout

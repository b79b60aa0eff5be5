// Test files written in 128-byte blocks, the scratch file read back, and the failure stop that
// ends a run at the check after the first failed operation.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/platform.h"

namespace frame {

// The unit of every write call of a test file: what is left on disk after a failure, and the
// check at which a failed write is seen, depend on it.
inline constexpr uint32_t kBlockSize = 128;
// The whole blocks that a file gathers before it hands them on one after another: few enough
// that a short test touches little memory, enough that the work between two system calls of
// a long one runs warm.
inline constexpr uint32_t kStagedBlocks = 64;

// A text file written through 128-byte blocks, or read back. Its inside belongs to the file
// layer; the rest of the program uses the operations below.
class TestFile {
 public:
  TestFile() = default;
  ~TestFile();
  TestFile(const TestFile&) = delete;
  TestFile& operator=(const TestFile&) = delete;

 private:
  friend struct FileInside;
  // The staged blocks, and room for the statement that fills the last one.
  static constexpr uint32_t kStageSize = kStagedBlocks * kBlockSize + 2 * kBlockSize;

  enum class Mode : uint8_t { kClosed, kWriting, kReading, kFailed };
  // A running digest of the blocks handed on, or received, and their bytes.
  struct Digest {
    uint64_t lanes[4] = {1, 2, 3, 4};
    uint64_t bytes = 0;
    bool operator==(const Digest&) const = default;
  };
  struct State {
    platform::Handle handle = platform::kNoHandle;
    platform::FileId id;
    Mode mode = Mode::kClosed;
    bool read_back = false;  // a scratch file, whose blocks are digested both ways
    uint32_t held = 0;       // bytes in the stage
    uint32_t sited = 0;      // whole blocks at its front whose check site is known
    Digest passed;           // the blocks handed on so far, or received so far
    Digest written;          // when reading, what was handed on while writing
    uint16_t sites[kStageSize / kBlockSize];
    char stage[kStageSize];
  };
  State state_;
};

// The program-wide objects: the test file and the code of the first failed operation (0
// while none failed).
extern TestFile test_file;
extern uint16_t pending_error;

// Creates or truncates the file and opens it for writing. Until it is closed no other run can
// open it the same way.
void create(TestFile& file, const char* name);
// The same for a scratch file, which is written, then read back without being closed, and
// which only its owner may read or write.
void create_scratch(TestFile& file, const char* name);

// The write operations: decimal digits with "-" first when negative, one byte, the bytes of a
// text, CR LF. They do nothing once an operation has failed.
void write_int(TestFile& file, int32_t value);
void write_char(TestFile& file, char c);
void write_text(TestFile& file, std::string_view text);
void end_line(TestFile& file);
// The decimal digits that write_int writes, at the end of digits; gives the index of the
// first byte.
uint32_t format_int(int32_t value, char (&digits)[11]);

// Hands on the rest of the file and closes it.
void close(TestFile& file);

// Hands on the rest of a scratch file, then moves back to its start for reading, keeping it
// open (and locked) in between.
void finish_writing(TestFile& file);
void reopen_for_reading(TestFile& file);
// Carries all that was written to the scratch file from over to the end of to, less its last
// drop bytes, in blocks read one after another. Each block of to gets the check site of the
// statement whose byte would have filled it if the lines were carried one by one: line_end
// for a block that ends on a CR or LF, text for any other. What is read back is proved to be
// what was written: a file cut short is a read error, one with other bytes or more a data
// error; to then keeps only the lines before the one being read.
void copy_back(TestFile& from, TestFile& to, uint32_t drop, uint16_t text, uint16_t line_end);
// Deletes the name of the file while it still leads to the file; a name that leads nowhere or
// elsewhere is file not found, and what it leads to is left alone.
void remove_file(TestFile& file, const char* name);

// Hands on the whole blocks that the program's files have staged, then writes out held
// standard output and the failure line "Runtime error CCC at 0000:SSSS." with CR LF, and
// exits with the code.
[[noreturn]] void fail_stop(uint16_t code, uint16_t site);

namespace detail {
// Set when a statement has filled a block, which the next check gives its site.
extern bool block_filled;
void check_slow(uint16_t site);
}  // namespace detail

// Ends the run through fail_stop when an operation has failed; site names the place of the
// check in the failure line and is different for every check in the program. It also names
// the blocks that the statement before it filled. Inline, as it follows every statement.
inline void check_io(uint16_t site) {
  if (pending_error != 0 || detail::block_filled) detail::check_slow(site);
}

}  // namespace frame

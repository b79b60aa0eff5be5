// The files a generator writes, in 128-byte blocks: the test file of the run and zumbuild's
// scratch file, which is read back into it; the messages on standard output; and the check
// that follows every statement and ends the run at the first failed operation.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {

// The unit of every write call of a test file: what is left on disk after a failure, and the
// check at which a failed write is seen, depend on it.
inline constexpr uint32_t kBlockSize = 128;

// The whole blocks that a file stages before it writes them one after another. The second pass
// of the scratch file reads one block more than that into the test file's stage, the last that
// fits, before it writes them.
inline constexpr uint32_t kStagedBlocks = 64;

// A file of the run, named by its slot in the file layer's fixed table, which holds its state.
struct TestFile {
  uint8_t slot;
};
// The test file, and the scratch file of zumbuild: the run's own files, the only slots.
inline constexpr TestFile test_file = {0};
inline constexpr TestFile scratch_file = {1};
inline constexpr uint8_t kFileSlots = 2;

// The code of the failed operation of the run (the first one, or the close that followed it);
// 0 while none failed.
uint16_t pending_error();
// Forgets a failed operation, for the unit tests, which run one writer after another in one
// process.
void clear_pending_error();

// Creates or truncates the file and opens it for writing. Until it is closed no other run can
// open it the same way.
void create(TestFile file, const char* name);
// The same for a scratch file, which is written, then read back without being closed, which
// only its owner may read or write, and which no other run can open until its name is gone.
void create_scratch(TestFile file, const char* name);

// The write operations: decimal digits with "-" first when negative, one byte, the bytes of a
// text, CR LF. They do nothing once an operation has failed.
void write_int(TestFile file, int32_t value);
void write_char(TestFile file, char c);
void write_text(TestFile file, std::string_view text);
void end_line(TestFile file);

// Writes the rest of the file and closes it.
void close(TestFile file);

// Writes the rest of a scratch file, then moves back to its start for reading, keeping it
// open and locked in between.
void finish_writing(TestFile scratch);
void rewind_for_reading(TestFile scratch);
// Carries all that was written to the scratch file over to the end of to, less its last drop
// bytes, and writes every whole block of to, so that the scratch file can be closed and
// deleted after it. Each block of to gets the check site of the statement that would have
// filled it had the lines been carried one by one: line_end_site for a block that ends on a
// CR or LF, text_site for any other. What is read back is proved to be what was written: a
// file cut short is a read error, one with other bytes or more a data error, and to then
// keeps only the lines before the one being read.
void copy_scratch_into(TestFile scratch, TestFile to, uint32_t drop, uint16_t text_site,
                       uint16_t line_end_site);
// Deletes a closed scratch file by its name, only while the name leads to it; a name that
// leads nowhere or elsewhere is file not found, and what it leads to is left alone.
void delete_scratch(TestFile scratch, const char* name);

// Writes one message and its CR LF to standard output as one write statement: at once when
// standard output is not a plain file, or else when its buffer is full or the run ends.
void write_message(std::string_view text);

// Ends the run through the failure stop when an operation has failed: every whole block the
// files hold whose site is known is written, then what standard output holds and the failure
// line "Runtime error CCC at 0000:SSSS.", and the exit code is the error. site names the
// place of the check in the failure line and is different for every check in the program; it
// also names the blocks that the statement before it filled.
void check_io(uint16_t site);

}  // namespace frame

// The files a generator writes, in 128-byte blocks: the test file of the run and zumbuild's
// scratch file, which is read back into it; and the check that follows every statement and
// ends the run at the first failed operation.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {

// The unit of every write call of a test file: what is left on disk after a failure, and the
// check at which a failed write is seen, depend on it.
inline constexpr uint32_t kBlockSize = 128;

// A file of the run, named by its slot in the file layer's fixed table, which holds its state.
struct TestFile {
  uint8_t slot;
};
// The test file, and the scratch file of zumbuild; tests may use the slots after them.
inline constexpr TestFile test_file = {0};
inline constexpr TestFile scratch_file = {1};
inline constexpr uint8_t kFileSlots = 4;

// The code of the first failed operation of the run; 0 while none failed.
extern uint16_t pending_error;

// Creates or truncates the file and opens it for writing. Until it is closed no other run can
// open it the same way.
void create(TestFile file, const char* name);
// The same for a scratch file, which is written, then read back without being closed, and
// which only its owner may read or write.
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

namespace detail {
// Set when a statement has filled a block, which the next check gives its site.
extern bool block_filled;
void check_slow(uint16_t site);
// Before a failure is reported: writes every whole block that the files hold and whose site
// is known. A block that fails then is the earlier failure, whose code and site replace the
// ones given.
void write_blocks_before_stop(uint16_t* code, uint16_t* site);
}  // namespace detail

// Ends the run through the failure stop when an operation has failed; site names the place of
// the check in the failure line and is different for every check in the program. It also names
// the blocks that the statement before it filled. Inline, as it follows every statement.
inline void check_io(uint16_t site) {
  if (pending_error != 0 || detail::block_filled) detail::check_slow(site);
}

}  // namespace frame

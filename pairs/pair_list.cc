// The counted pair list: the pairs are written to the scratch file as they are found, and
// carried over behind the count once it is known, line by line, or many lines in one copy
// where that needs no system call. No list is held in memory.
#include <cstring>
#include <string_view>

#include "pairs/pairs.h"

namespace pairs {
namespace {

using frame::check_io;
using frame::test_file;
using frame::TestFile;

constexpr char kScratchName[] = "tmp.tmp";

void write_pair(TestFile& scratch, uint16_t first, uint16_t second) {
  write_int(scratch, first);
  write_char(scratch, ' ');
  write_int(scratch, second);
  end_line(scratch);
}

}  // namespace

namespace detail {

int32_t start_pair_list(TestFile& scratch, uint16_t& vertex_count, bool isolated_pair) {
  // The scratch file is locked from here until it is deleted, so a second run in the same
  // folder stops instead of writing into it.
  create_scratch(scratch, kScratchName);
  check_io(0x0301);
  if (!isolated_pair) return 0;
  uint16_t n = vertex_count;
  uint16_t next_to_top = static_cast<uint16_t>(n - 1);
  write_pair(scratch, next_to_top, n);
  check_io(0x0302);
  write_pair(scratch, n, next_to_top);
  check_io(0x0303);
  vertex_count = static_cast<uint16_t>(n - 2);
  return 2;
}

PairLine::PairLine(uint32_t first) {
  char digits[11];
  uint32_t begin = frame::format_int(static_cast<int32_t>(first), digits);
  uint32_t first_length = sizeof digits - begin;
  std::memcpy(text_, digits + begin, first_length);
  text_[first_length] = ' ';
  second_begin_ = static_cast<uint8_t>(first_length + 1);
  format_second(1);
}

void PairLine::format_second(uint32_t second) {
  char digits[11];
  uint32_t begin = frame::format_int(static_cast<int32_t>(second), digits);
  uint32_t second_length = sizeof digits - begin;
  std::memcpy(text_ + second_begin_, digits + begin, second_length);
  length_ = static_cast<uint8_t>(second_begin_ + second_length);
  std::memcpy(text_ + length_, "\r\n", 2);
  length_ = static_cast<uint8_t>(length_ + 2);
}

void finish_pair_list(TestFile& scratch, int32_t pair_count) {
  finish_writing(scratch);
  check_io(0x0305);
  reopen_for_reading(scratch);
  check_io(0x0306);

  write_int(test_file, pair_count);
  end_line(test_file);
  check_io(0x0307);
  for (int32_t k = 1; k <= pair_count; ++k) {
    // The lines before the last that lie whole in the scratch buffer and leave the test
    // file's block short of full go over in one copy: for them the read, the write and the
    // line end below make no system call and cannot fail.
    k += static_cast<int32_t>(
        frame::carry_lines(scratch, test_file, static_cast<uint32_t>(pair_count - k)));
    char line[255];
    uint8_t length = read_line(scratch, line);
    check_io(0x0308);
    write_text(test_file, {line, length});
    check_io(0x0309);
    if (k < pair_count) {
      end_line(test_file);
      check_io(0x030A);
    }
  }
  // Every byte read back was written so, or the test file may be wrong.
  prove_read_back(scratch);
  check_io(0x030D);
  // The name goes while the lock is still held, so no other run can take the file over
  // between our last read and its deletion.
  remove_file(scratch, kScratchName);
  check_io(0x030B);
  close(scratch);
  check_io(0x030C);
}

}  // namespace detail

}  // namespace pairs

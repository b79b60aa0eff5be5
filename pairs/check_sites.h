// The check sites of zumbuild's pair list, one per statement, in one table that pairs/profile.h
// proves different from each other and from the frame's.
#pragma once

#include <cstdint>

namespace pairs {

struct Sites {
  uint16_t create_scratch = 0x0301;
  uint16_t isolated_pair = 0x0302;
  uint16_t isolated_pair_back = 0x0303;
  uint16_t pair = 0x0304;
  uint16_t finish_scratch = 0x0305;
  uint16_t rewind_scratch = 0x0306;
  uint16_t count_line = 0x0307;
  // The scratch file carried over behind the count line: a read, or what is read back.
  uint16_t copy_scratch = 0x0308;
  // A block of the test file that the copy fills, ending inside a line or on its line end.
  uint16_t line_text = 0x0309;
  uint16_t line_end = 0x030A;
  uint16_t delete_scratch = 0x030B;
  uint16_t close_scratch = 0x030C;
};
inline constexpr Sites kSites;

}  // namespace pairs

// The check sites of jatbuild's writers, which the failure line names, in one table that
// grid/profile.h proves different from each other and from the frame's.
#pragma once

#include <cstdint>

namespace grid {

struct Sites {
  // The header line "rows cols" of the matrices, the single row and the single column.
  uint16_t header = 0x0201;
  // A value of a matrix and the blank after it; the last value of a row; the line end after it.
  uint16_t matrix_value = 0x0202;
  uint16_t matrix_row_end = 0x0203;
  uint16_t matrix_line_end = 0x0204;
  // A value of the single row and the blank after it; its last value.
  uint16_t row_value = 0x0205;
  uint16_t row_last_value = 0x0206;
  // A value of the single column and the line end after it, as one site; its last value.
  uint16_t column_value = 0x0207;
  uint16_t column_last_value = 0x0208;
  // The spiral grid's header line, a value and the blank after it, the last value of a row and
  // the line end after it.
  uint16_t spiral_header = 0x0211;
  uint16_t spiral_value = 0x0212;
  uint16_t spiral_row_end = 0x0213;
  uint16_t spiral_line_end = 0x0214;
};
inline constexpr Sites kSites;

}  // namespace grid

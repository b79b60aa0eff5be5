// The matrix layout of every grid file, written once for all of jatbuild's writers: the header
// line "rows cols", the rows with their values separated by blanks, CR LF between the rows.
#pragma once

#include <cstdint>

#include "frame/file_layer.h"

namespace grid {

// Where the loop checks: after the header line, after a value and its blank, after the last
// value of a row that another row follows, after the line end there, and after the last value
// of the grid.
struct MatrixSites {
  uint16_t header;
  uint16_t value;
  uint16_t row_end;
  uint16_t line_end;
  uint16_t last_value;
};

// The matrix layout for any grid whose values come from value(), in file order.
template <typename NextValue>
void write_matrix(uint16_t rows, uint16_t cols, const MatrixSites& sites, NextValue value) {
  using frame::check_io;
  using frame::test_file;
  frame::write_int(test_file, rows);
  frame::write_char(test_file, ' ');
  frame::write_int(test_file, cols);
  frame::end_line(test_file);
  check_io(sites.header);
  for (uint16_t row = 1; row <= rows; ++row) {
    for (uint16_t col = 1; col < cols; ++col) {
      frame::write_int(test_file, value());
      frame::write_char(test_file, ' ');
      check_io(sites.value);
    }
    frame::write_int(test_file, value());
    if (row == rows) break;
    check_io(sites.row_end);
    frame::end_line(test_file);
    check_io(sites.line_end);
  }
  check_io(sites.last_value);
}

}  // namespace grid

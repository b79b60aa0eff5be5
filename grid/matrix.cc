// The plain matrix writers: random, constant, a single row and a single column.
#include "frame/frame.h"
#include "grid/check_sites.h"
#include "grid/grid.h"

namespace grid {
namespace {

using frame::check_io;
using frame::test_file;

void write_header(uint16_t rows, uint16_t cols) {
  write_int(test_file, rows);
  write_char(test_file, ' ');
  write_int(test_file, cols);
  end_line(test_file);
  check_io(site::kHeader);
}

// Values are 16-bit: the draw is below max_value, so adding 1 never wraps.
uint16_t draw_value(frame::HeldSource& source, uint16_t max_value) {
  return static_cast<uint16_t>(source.below(max_value) + 1);
}

// The matrix layout for any grid whose values come from value(), in file order.
template <typename NextValue>
void write_matrix(uint16_t rows, uint16_t cols, NextValue value) {
  write_header(rows, cols);
  for (uint16_t row = 1; row <= rows; ++row) {
    for (uint16_t col = 1; col < cols; ++col) {
      write_int(test_file, value());
      write_char(test_file, ' ');
      check_io(site::kMatrixValue);
    }
    write_int(test_file, value());
    check_io(site::kMatrixRowEnd);
    if (row < rows) {
      end_line(test_file);
      check_io(site::kMatrixLineEnd);
    }
  }
}

}  // namespace

void write_random_matrix(uint8_t rows, uint8_t cols, uint16_t max_value) {
  frame::HeldSource source;
  write_matrix(rows, cols, [&source, max_value] { return draw_value(source, max_value); });
}

void write_constant_matrix() {
  write_matrix(100, 100, [] { return uint16_t{10000}; });
}

void write_single_row() {
  frame::HeldSource source;
  write_header(1, 100);
  for (uint8_t col = 1; col <= 99; ++col) {
    write_int(test_file, draw_value(source, 10000));
    write_char(test_file, ' ');
    check_io(site::kRowValue);
  }
  write_int(test_file, draw_value(source, 10000));
  check_io(site::kRowLastValue);
}

void write_single_column() {
  frame::HeldSource source;
  write_header(100, 1);
  for (uint8_t row = 1; row <= 99; ++row) {
    write_int(test_file, draw_value(source, 10000));
    end_line(test_file);
    check_io(site::kColumnValue);
  }
  write_int(test_file, draw_value(source, 10000));
  check_io(site::kColumnLastValue);
}

}  // namespace grid

// The plain matrix writers: random, constant, a single row and a single column, all through
// one loop that is told where each of its statements is checked.
#include "frame/random_source.h"
#include "frame/test_file.h"
#include "grid/check_sites.h"
#include "grid/grid.h"

namespace grid {
namespace {

using frame::check_io;
using frame::test_file;

// Where the loop checks: after a value and its blank, after the last value of a row that
// another row follows, after the line end there, and after the last value of the grid.
struct MatrixSites {
  uint16_t value;
  uint16_t row_end;
  uint16_t line_end;
  uint16_t last_value;
};

// A matrix checks its last value where it checks the last value of every row.
constexpr MatrixSites kMatrixSites = {site::kMatrixValue, site::kMatrixRowEnd, site::kMatrixLineEnd,
                                      site::kMatrixRowEnd};
// One row has no line end: the loop never reaches row_end and line_end.
constexpr MatrixSites kRowSites = {site::kRowValue, 0, 0, site::kRowLastValue};
// One column has no blank; a value and the line end after it are one site: the failure line
// is the same whether the value or the line end fails.
constexpr MatrixSites kColumnSites = {0, site::kColumnValue, site::kColumnValue,
                                      site::kColumnLastValue};

// Values are 16-bit: the draw is below max_value, so adding 1 never wraps.
uint16_t draw_value(frame::HeldSource& source, uint16_t max_value) {
  return static_cast<uint16_t>(source.below(max_value) + 1);
}

// The matrix layout for any grid whose values come from value(), in file order.
template <typename NextValue>
void write_matrix(uint16_t rows, uint16_t cols, const MatrixSites& sites, NextValue value) {
  write_int(test_file, rows);
  write_char(test_file, ' ');
  write_int(test_file, cols);
  end_line(test_file);
  check_io(site::kHeader);
  for (uint16_t row = 1; row <= rows; ++row) {
    for (uint16_t col = 1; col < cols; ++col) {
      write_int(test_file, value());
      write_char(test_file, ' ');
      check_io(sites.value);
    }
    write_int(test_file, value());
    if (row == rows) break;
    check_io(sites.row_end);
    end_line(test_file);
    check_io(sites.line_end);
  }
  check_io(sites.last_value);
}

}  // namespace

void write_random_matrix(uint8_t rows, uint8_t cols, uint16_t max_value) {
  frame::HeldSource source;
  write_matrix(rows, cols, kMatrixSites,
               [&source, max_value] { return draw_value(source, max_value); });
}

void write_constant_matrix() {
  write_matrix(100, 100, kMatrixSites, [] { return uint16_t{10000}; });
}

void write_single_row() {
  frame::HeldSource source;
  write_matrix(1, 100, kRowSites, [&source] { return draw_value(source, 10000); });
}

void write_single_column() {
  frame::HeldSource source;
  write_matrix(100, 1, kColumnSites, [&source] { return draw_value(source, 10000); });
}

}  // namespace grid

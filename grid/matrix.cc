// The plain matrix writers: random, constant, a single row and a single column, all through
// one loop that is told where each of its statements is checked.
#include "frame/random_source.h"
#include "frame/file_layer.h"
#include "grid/check_sites.h"
#include "grid/grid.h"
#include "grid/matrix_layout.h"

namespace grid {
namespace {

// A matrix checks its last value where it checks the last value of every row.
constexpr MatrixSites kMatrixSites = {kSites.header, kSites.matrix_value, kSites.matrix_row_end,
                                      kSites.matrix_line_end, kSites.matrix_row_end};
// One row has no line end: the loop never reaches row_end and line_end.
constexpr MatrixSites kRowSites = {kSites.header, kSites.row_value, 0, 0, kSites.row_last_value};
// One column has no blank; a value and the line end after it are one site: the failure line
// is the same whether the value or the line end fails.
constexpr MatrixSites kColumnSites = {kSites.header, 0, kSites.column_value, kSites.column_value,
                                      kSites.column_last_value};

// Values are 16-bit: the draw is below max_value, so adding 1 never wraps.
uint16_t draw_value(frame::LocalSource& source, uint16_t max_value) {
  return static_cast<uint16_t>(source.below(max_value) + 1);
}

}  // namespace

void write_random_matrix(uint8_t rows, uint8_t cols, uint16_t max_value) {
  frame::LocalSource source;
  write_matrix(rows, cols, kMatrixSites,
               [&source, max_value] { return draw_value(source, max_value); });
}

void write_constant_matrix() {
  write_matrix(100, 100, kMatrixSites, [] { return uint16_t{10000}; });
}

void write_single_row() {
  frame::LocalSource source;
  write_matrix(1, 100, kRowSites, [&source] { return draw_value(source, 10000); });
}

void write_single_column() {
  frame::LocalSource source;
  write_matrix(100, 1, kColumnSites, [&source] { return draw_value(source, 10000); });
}

}  // namespace grid

// The plain matrix writers: random, constant, a single row and a single column, all through
// one loop that is told where each of its statements is checked.
#include "frame/random_source.h"
#include "frame/test_file.h"
#include "grid/check_sites.h"
#include "grid/grid.h"
#include "grid/matrix_layout.h"

namespace grid {
namespace {

// A matrix checks its last value where it checks the last value of every row.
constexpr MatrixSites kMatrixSites = {site::kHeader, site::kMatrixValue, site::kMatrixRowEnd,
                                      site::kMatrixLineEnd, site::kMatrixRowEnd};
// One row has no line end: the loop never reaches row_end and line_end.
constexpr MatrixSites kRowSites = {site::kHeader, site::kRowValue, 0, 0, site::kRowLastValue};
// One column has no blank; a value and the line end after it are one site: the failure line
// is the same whether the value or the line end fails.
constexpr MatrixSites kColumnSites = {site::kHeader, 0, site::kColumnValue, site::kColumnValue,
                                      site::kColumnLastValue};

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

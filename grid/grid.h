// The writers of jatbuild's grid tests: every file is one grid in the matrix layout, a header
// line "rows cols", then one line per row, values separated by single blanks, and no line end
// after the last row.
#pragma once

#include <cstdint>

namespace grid {

// rows x cols values, each one draw below max_value plus 1, in file order.
void write_random_matrix(uint8_t rows, uint8_t cols, uint16_t max_value);
// 100 x 100 values of 10000, no draws.
void write_constant_matrix();
// One row of 100 values drawn below 10000, plus 1.
void write_single_row();
// One column of 100 values drawn below 10000, plus 1.
void write_single_column();
// An n x n grid of 10000 with a path of 1 and 2 that winds clockwise inward from (2, 1);
// 4 <= n <= 100.
void write_spiral_grid(uint8_t n);

}  // namespace grid

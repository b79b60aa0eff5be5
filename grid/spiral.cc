// The spiral grids: a walk marks a clockwise inward path in a fixed 100 x 100 array, which is
// then written in the matrix layout.
#include <cstdlib>

#include "grid/check_sites.h"
#include "grid/grid.h"
#include "grid/matrix_layout.h"

namespace grid {
namespace {

constexpr uint16_t kWallValue = 10000;
constexpr int8_t kRowStep[4] = {0, 1, 0, -1};  // right, down, left, up
constexpr int8_t kColStep[4] = {1, 0, -1, 0};

// Rows and columns are numbered from 1; a call with side n uses rows and columns 1..n only.
uint16_t spiral_grid[100][100];

uint16_t& cell(int row, int col) { return spiral_grid[row - 1][col - 1]; }

}  // namespace

void write_spiral_grid(uint8_t n) {
  // Outside these sides the walk would leave the array; no build may drop this check.
  if (n < 4 || n > 100) std::abort();
  for (uint8_t row = 1; row <= n; ++row) {
    for (uint8_t col = 1; col <= n; ++col) cell(row, col) = kWallValue;
  }
  // The walk ends when it steps onto a cell that is already on the path.
  uint8_t row = 2;
  uint8_t col = 1;
  uint8_t direction = 0;
  while (cell(row, col) == kWallValue) {
    cell(row, col) = static_cast<uint16_t>((row + col) % 2 + 1);
    int16_t next_row = static_cast<int16_t>(row + kRowStep[direction]);
    int16_t next_col = static_cast<int16_t>(col + kColStep[direction]);
    // The border decides first; only away from it is the cell two ahead inside the grid.
    bool turn = next_row == n || next_row == 1 || next_col == n || next_col == 1 ||
                cell(row + 2 * kRowStep[direction], col + 2 * kColStep[direction]) != kWallValue;
    if (turn) direction = static_cast<uint8_t>((direction + 1) % 4);
    row = static_cast<uint8_t>(row + kRowStep[direction]);
    col = static_cast<uint8_t>(col + kColStep[direction]);
  }

  // The cells row by row; the last value of every row, the last row's too, is checked at the
  // site of a row's end.
  constexpr MatrixSites kSpiralSites = {kSites.spiral_header, kSites.spiral_value,
                                        kSites.spiral_row_end, kSites.spiral_line_end,
                                        kSites.spiral_row_end};
  uint32_t cells_written = 0;
  write_matrix(n, n, kSpiralSites, [n, &cells_written] {
    uint32_t at = cells_written++;
    return cell(static_cast<int>(at / n) + 1, static_cast<int>(at % n) + 1);
  });
}

}  // namespace grid

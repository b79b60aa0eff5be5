// The spiral grids: a walk marks a clockwise inward path in a fixed 100 x 100 array, which is
// then written in the matrix layout.
#include <cstdlib>

#include "frame/test_file.h"
#include "grid/check_sites.h"
#include "grid/grid.h"

namespace grid {
namespace {

using frame::check_io;
using frame::test_file;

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
  write_int(test_file, n);
  write_char(test_file, ' ');
  write_int(test_file, n);
  end_line(test_file);
  check_io(site::kSpiralHeader);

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

  for (uint8_t r = 1; r <= n; ++r) {
    for (uint8_t c = 1; c < n; ++c) {
      write_int(test_file, cell(r, c));
      write_char(test_file, ' ');
      check_io(site::kSpiralValue);
    }
    write_int(test_file, cell(r, n));
    check_io(site::kSpiralRowEnd);
    if (r < n) {
      end_line(test_file);
      check_io(site::kSpiralLineEnd);
    }
  }
}

}  // namespace grid

// jatbuild's files, from the real program in an empty folder, against the figures known for
// each test, and the site at which a file size limit stops it; the spiral walk and the single
// row and column also from the writers directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "frame/file_layer.h"
#include "grid/grid.h"
#include "tests/harness.h"

namespace {

struct Grid {
  int rows = 0;
  int cols = 0;
  std::vector<std::vector<int>> cells;
  std::vector<int> values;  // in file order
};

// Reads the matrix layout strictly: CR LF between lines, single blanks, plain decimals.
Grid parse_grid(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(bytes.substr(start, at - start));
  }
  lines.push_back(bytes.substr(start));
  auto numbers = [](const std::string& line) {
    std::vector<int> result;
    size_t from = 0;
    for (;;) {
      size_t blank = line.find(' ', from);
      std::string item = line.substr(from, blank - from);
      EXPECT_FALSE(item.empty() || item[0] == '0' ||
                   item.find_first_not_of("0123456789") != std::string::npos)
          << "[" << item << "] in [" << line << "]";
      result.push_back(std::atoi(item.c_str()));
      if (blank == std::string::npos) return result;
      from = blank + 1;
    }
  };
  Grid grid;
  std::vector<int> header = numbers(lines[0]);
  EXPECT_EQ(header.size(), 2u);
  grid.rows = header[0];
  grid.cols = header[1];
  EXPECT_EQ(lines.size(), static_cast<size_t>(grid.rows) + 1);
  for (size_t i = 1; i < lines.size(); ++i) {
    grid.cells.push_back(numbers(lines[i]));
    EXPECT_EQ(grid.cells.back().size(), static_cast<size_t>(grid.cols)) << "row " << i;
    grid.values.insert(grid.values.end(), grid.cells.back().begin(), grid.cells.back().end());
  }
  return grid;
}

std::string run_jatbuild(int test) { return harness::written_test(JATBUILD, "jat", test); }

std::vector<int> first(const std::vector<int>& values, size_t count) {
  return {values.begin(), values.begin() + static_cast<long>(count)};
}

std::vector<int> last(const std::vector<int>& values, size_t count) {
  return {values.end() - static_cast<long>(count), values.end()};
}

int64_t sum(const std::vector<int>& values) {
  return std::accumulate(values.begin(), values.end(), int64_t{0});
}

TEST(Jatbuild, MatrixTestsMatchTheirFigures) {
  struct Case {
    int test;
    size_t size;
    int rows, cols;
    std::vector<int> first_values, last_values;
    int64_t sum;
  } cases[] = {
      {1, 491, 1, 100, {1, 314, 8611, 2026, 2730}, {1560, 6098, 7397}, 487938},
      {2, 590, 100, 1, {1, 314, 8611, 2026, 2730}, {1560, 6098, 7397}, 487938},
      {7, 60107, 100, 100, {10000, 10000, 10000}, {10000, 10000, 10000}, 100000000},
      {8, 306, 10, 10, {1, 4, 87, 21, 28}, {16, 61, 74}, 4928},
      {9, 2388, 25, 25, {1, 16, 431, 102, 137}, {209, 150, 421}, 155161},
      {10, 11447, 50, 50, {1, 79, 2153, 507, 683}, {963, 706, 2101}, 3103831},
      {11, 26928, 75, 75, {1, 157, 4306, 1013, 1365}, {2723, 2733, 3115}, 13995425},
      {12, 48932, 100, 100, {1, 314, 8611, 2026, 2730}, {2143, 2706, 1292}, 49814510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("test " + std::to_string(c.test));
    std::string bytes = run_jatbuild(c.test);
    EXPECT_EQ(bytes.size(), c.size);
    Grid grid = parse_grid(bytes);
    EXPECT_EQ(grid.rows, c.rows);
    EXPECT_EQ(grid.cols, c.cols);
    EXPECT_EQ(first(grid.values, c.first_values.size()), c.first_values);
    EXPECT_EQ(last(grid.values, c.last_values.size()), c.last_values);
    EXPECT_EQ(sum(grid.values), c.sum);
  }
}

TEST(Jatbuild, Test8Whole) {
  std::string bytes = run_jatbuild(8);
  EXPECT_EQ(bytes.substr(0, 36), "10 10\r\n1 4 87 21 28 68 32 17 38 43\r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 31), "\r\n18 16 27 18 58 50 29 16 61 74");
}

TEST(Jatbuild, SingleRowAndColumnAreTheFirstRowOfTest12) {
  Grid row = parse_grid(run_jatbuild(1));
  Grid column = parse_grid(run_jatbuild(2));
  Grid big = parse_grid(run_jatbuild(12));
  EXPECT_EQ(row.values, column.values);
  EXPECT_EQ(row.values, big.cells[0]);
}

// Under a file size limit the run stops at the statement whose bytes fill the refused block:
// the failure line names that statement's site and the bytes up to the limit are kept. Every
// site of a writer where a block can end is here; the header lines are shorter than a block.
TEST(Jatbuild, FileSizeLimitStopsAtTheSiteOfTheStatementThatFillsTheBlock) {
  struct Case {
    int test;
    uint64_t limit;
    const char* out;
  } cases[] = {
      {1, 100, "Runtime error 101 at 0000:0205.\r\n"},    // a value of the single row
      {1, 200, "Runtime error 101 at 0000:0205.\r\n"},    // a blank of the single row
      {2, 100, "Runtime error 101 at 0000:0207.\r\n"},    // a value of the single column
      {2, 200, "Runtime error 101 at 0000:0207.\r\n"},    // a line end of the single column
      {7, 1000, "Runtime error 101 at 0000:0202.\r\n"},   // a blank of a matrix
      {7, 5888, "Runtime error 101 at 0000:0203.\r\n"},   // the last value of a row
      {7, 33536, "Runtime error 101 at 0000:0204.\r\n"},  // a line end of a matrix
      {5, 128, "Runtime error 101 at 0000:0212.\r\n"},    // a value of a spiral and its blank
      {5, 1280, "Runtime error 101 at 0000:0213.\r\n"},   // the last value of a spiral's row
      {5, 4736, "Runtime error 101 at 0000:0214.\r\n"},   // a line end of a spiral
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("test " + std::to_string(c.test) + " limit " + std::to_string(c.limit));
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {std::to_string(c.test)});
    how.file_size_limit = c.limit;
    harness::Outcome outcome = harness::run(JATBUILD, how);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_TRUE(harness::read_file(dir.file("jat" + std::to_string(c.test) + ".in")) ==
                run_jatbuild(c.test).substr(0, c.limit));
  }
}

TEST(Jatbuild, SpiralOfSide10IsExact) {
  constexpr int W = 10000;
  const std::vector<std::vector<int>> expected = {
      {W, W, W, W, W, W, W, W, W, W}, {2, 1, 2, 1, 2, 1, 2, 1, 2, W},
      {W, W, W, W, W, W, W, W, 1, W}, {W, 1, 2, 1, 2, 1, 2, W, 2, W},
      {W, 2, W, W, W, W, 1, W, 1, W}, {W, 1, W, 1, 2, W, 2, W, 2, W},
      {W, 2, W, 2, 1, 2, 1, W, 1, W}, {W, 1, W, W, W, W, W, W, 2, W},
      {W, 2, 1, 2, 1, 2, 1, 2, 1, W}, {W, W, W, W, W, W, W, W, W, W},
  };
  std::string bytes = run_jatbuild(3);
  EXPECT_EQ(bytes.size(), 451u);
  Grid grid = parse_grid(bytes);
  EXPECT_EQ(grid.cells, expected);
  EXPECT_EQ(sum(grid.values), 590062);
}

TEST(Jatbuild, SpiralsMatchTheirCounts) {
  struct Case {
    int test;
    size_t size;
    int64_t sum;
    int walls, twos, ones;
  } cases[] = {
      {3, 451, 590062, 59, 21, 20},
      {4, 6601, 8391142, 839, 381, 380},
      {5, 40503, 50997352, 5099, 2451, 2450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("test " + std::to_string(c.test));
    std::string bytes = run_jatbuild(c.test);
    EXPECT_EQ(bytes.size(), c.size);
    Grid grid = parse_grid(bytes);
    EXPECT_EQ(sum(grid.values), c.sum);
    EXPECT_EQ(std::count(grid.values.begin(), grid.values.end(), 10000), c.walls);
    EXPECT_EQ(std::count(grid.values.begin(), grid.values.end(), 2), c.twos);
    EXPECT_EQ(std::count(grid.values.begin(), grid.values.end(), 1), c.ones);
  }
}

std::string from_writer(const std::function<void()>& writer) {
  harness::Written written = harness::written_by(writer);
  EXPECT_EQ(written.error, 0);
  return written.bytes;
}

TEST(GridWriters, SmallestSpiral) {
  EXPECT_EQ(from_writer([] { grid::write_spiral_grid(4); }),
            "4 4\r\n10000 10000 10000 10000\r\n2 1 2 10000\r\n10000 2 1 10000\r\n"
            "10000 10000 10000 10000");
}

// A side the array cannot hold stops the program before a cell is touched, in every build.
TEST(GridWritersDeathTest, SpiralSideOutsideTheArrayIsRefused) {
  for (uint8_t side : {uint8_t{0}, uint8_t{3}, uint8_t{101}, uint8_t{255}}) {
    EXPECT_DEATH(grid::write_spiral_grid(side), "") << "side " << int{side};
  }
}

TEST(GridWriters, SingleRowAndColumnAreRandomMatricesOfThatShape) {
  EXPECT_EQ(from_writer(grid::write_single_row),
            from_writer([] { grid::write_random_matrix(1, 100, 10000); }));
  EXPECT_EQ(from_writer(grid::write_single_column),
            from_writer([] { grid::write_random_matrix(100, 1, 10000); }));
}

TEST(GridWriters, EveryEvenSpiralHasItsPathLength) {
  for (int n = 4; n <= 100; n += 2) {
    Grid grid = parse_grid(from_writer([n] { grid::write_spiral_grid(static_cast<uint8_t>(n)); }));
    int64_t path = std::count_if(grid.values.begin(), grid.values.end(),
                                 [](int v) { return v != 10000; });
    EXPECT_EQ(path, n * n / 2 - n + 1) << "side " << n;
    // The path's last cell is (n/2 + 1, n/2), counted from 1.
    EXPECT_NE(grid.cells[static_cast<size_t>(n / 2)][static_cast<size_t>(n / 2 - 1)], 10000);
  }
}

}  // namespace

// testview run as a user would: its pictures decoded with libpng and looked at where the files
// say what must be there (the spiral of jat3, the isolated pair of zum7 to zum10, the root of
// every tree), the edges of each drawing, the lines and exit codes it shares with testcheck,
// and the page, in a real browser as well.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

struct Rgb {
  int red;
  int green;
  int blue;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& colour, std::ostream* out) {
  *out << "(" << colour.red << ", " << colour.green << ", " << colour.blue << ")";
}

// The colours the drawings promise: the ends of the grid scale, listed and isolated pairs,
// the root and the profile of a tree.
constexpr Rgb kLowest = {68, 1, 84};
constexpr Rgb kHighest = {253, 231, 37};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kDark = {24, 28, 56};
constexpr Rgb kRed = {214, 39, 40};
constexpr Rgb kEdge = {110, 120, 150};
constexpr Rgb kProfile = {40, 70, 140};
// Of the page: the frame of a card, and what a picture that did not load shows.
constexpr Rgb kCardFrame = {217, 130, 43};
constexpr Rgb kMissing = {255, 0, 255};

// A PNG file decoded to 8-bit RGB, whatever its own format.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  Rgb at(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return {-1, -1, -1};
    const uint8_t* pixel = &rgb[(size_t{y} * width + x) * 3];
    return {pixel[0], pixel[1], pixel[2]};
  }
};

// Reads the open file into image; false when libpng refuses it.
bool decode(std::FILE* file, Image* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  image->rgb.resize(size_t{image->width} * image->height * 3);
  std::vector<png_bytep> rows(image->height);
  for (uint32_t y = 0; y < image->height; ++y) {
    rows[y] = &image->rgb[size_t{y} * image->width * 3];
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Image read_png(const std::string& path) {
  Image image;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "no picture " << path;
    return image;
  }
  if (!decode(file, &image)) {
    ADD_FAILURE() << path << " is not a PNG file that libpng reads";
    image = Image{};
  }
  std::fclose(file);
  return image;
}

// A grid file of the values, row by row.
std::string grid_file(uint32_t rows, uint32_t cols, const std::vector<uint32_t>& values) {
  std::string bytes = std::to_string(rows) + " " + std::to_string(cols);
  for (size_t i = 0; i < values.size(); ++i) {
    bytes += i % cols == 0 ? "\r\n" : " ";
    bytes += std::to_string(values[i]);
  }
  return bytes;
}

harness::Outcome testview(const std::string& dir, std::vector<std::string> args) {
  return harness::run(TESTVIEW, harness::Run::in(dir, std::move(args)));
}

// testview with the file of dir on standard input: redirected from it, or through a pipe, which
// can be read only once and does not tell its size.
harness::Outcome testview_from(const std::string& dir, const std::string& name, bool pipe,
                               std::vector<std::string> args) {
  std::vector<std::string> shell = {
      "-c", std::string("f=$1; shift; ") + (pipe ? "cat \"$f\" | \"$@\"" : "\"$@\" <\"$f\""), "sh",
      name, TESTVIEW};
  shell.insert(shell.end(), args.begin(), args.end());
  return harness::run("/bin/sh", harness::Run::in(dir, shell));
}

// Writes the files into dir, draws them into dir/view and gives the picture of the first.
Image drawn(const harness::TempDir& dir, const std::string& name, const std::string& bytes) {
  harness::write_file(dir.file(name), bytes);
  harness::Outcome outcome = testview(dir.path(), {name});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  return read_png(dir.file("view/" + name + ".png"));
}

// The test file of a program, written into dir as a user would.
void write_test(const harness::TempDir& dir, const char* program, int test) {
  harness::Outcome outcome =
      harness::run(program, harness::Run::in(dir.path(), {std::to_string(test)}));
  ASSERT_EQ(outcome.exit_code, 0) << program << " " << test;
}

// ---- Grids ----------------------------------------------------------------------------------

// jat3 is the spiral of 10000 walls that the programs' own tests pin; here it is drawn at 40
// pixels a cell, the walls at the top of the scale and the path of 1s and 2s at the bottom.
TEST(Testview, TheSpiralOfJat3CellByCell) {
  harness::TempDir dir;
  write_test(dir, JATBUILD, 3);
  ASSERT_EQ(testview(dir.path(), {"jat3.in"}).exit_code, 0);
  Image image = read_png(dir.file("view/jat3.in.png"));
  ASSERT_EQ(image.width, 400u);
  ASSERT_EQ(image.height, 400u);
  // clang-format off
  const char* const kSpiral[] = {
      "##########",  // row 2 is the way in, from (2, 1)
      ".........#", "########.#", "#......#.#", "#.####.#.#",
      "#.#..#.#.#", "#.#....#.#", "#.######.#", "#........#", "##########",
  };
  // clang-format on
  for (uint32_t row = 0; row < 10; ++row) {
    for (uint32_t col = 0; col < 10; ++col) {
      SCOPED_TRACE("cell " + std::to_string(row + 1) + "," + std::to_string(col + 1));
      Rgb expected = kSpiral[row][col] == '#' ? kHighest : kLowest;
      // The middle and the top left corner of the cell; its last column is the white line
      // between cells.
      EXPECT_EQ(image.at(col * 40 + 20, row * 40 + 20), expected);
      EXPECT_EQ(image.at(col * 40, row * 40), expected);
      EXPECT_EQ(image.at(col * 40 + 39, row * 40 + 20), kWhite);
    }
  }
}

TEST(Testview, GridSizesAndTheirScale) {
  struct Case {
    uint32_t rows;
    uint32_t cols;
    uint32_t width;
    uint32_t height;
  } cases[] = {
      // 40 pixels a cell at most, 800 / the longer side, and one pixel past 400 cells.
      {10, 10, 400, 400}, {100, 100, 800, 800}, {1, 100, 800, 8},   {25, 2, 64, 800},
      {1, 1, 40, 40},     {1000, 1, 1, 1000},   {2, 1000, 1000, 2},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    std::string name = "jat" + std::to_string(c.rows) + "x" + std::to_string(c.cols) + ".in";
    SCOPED_TRACE(name);
    std::vector<uint32_t> values(c.rows * c.cols);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = i % 10000 + 1;
    Image image = drawn(dir, name, grid_file(c.rows, c.cols, values));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
  }
}

// Lowest and highest are the ends of the scale; halfway is the scale's own middle, a blue
// green, within a few steps of rounding.
TEST(Testview, GridColoursRunFromLowestToHighest) {
  harness::TempDir dir;
  Image image = drawn(dir, "jat-three.in", "1 3\r\n1 5000 10000");
  ASSERT_EQ(image.width, 120u);
  EXPECT_EQ(image.at(20, 20), kLowest);
  EXPECT_EQ(image.at(100, 20), kHighest);
  Rgb middle = image.at(60, 20);
  EXPECT_NEAR(middle.red, 33, 4);
  EXPECT_NEAR(middle.green, 145, 4);
  EXPECT_NEAR(middle.blue, 140, 4);
  // A grid of one value has nothing to tell apart: all of it at the top.
  Image flat = drawn(dir, "jat-flat.in", "2 2\r\n7 7\r\n7 7");
  EXPECT_EQ(flat.at(20, 20), kHighest);
  EXPECT_EQ(flat.at(60, 60), kHighest);
}

// Past 1000 values a side, a pixel covers several cells and shows the highest of them, so
// one high value of a long row is not lost.
TEST(Testview, AWideGridKeepsItsHighestValue) {
  harness::TempDir dir;
  std::vector<uint32_t> values(2001, 1);
  values[1234] = 10000;
  Image image = drawn(dir, "jat-wide.in", grid_file(1, 2001, values));
  ASSERT_EQ(image.width, 1000u);
  ASSERT_EQ(image.height, 1u);
  uint32_t high = 1234 * 1000 / 2001;
  for (uint32_t x = 0; x < image.width; ++x) {
    EXPECT_EQ(image.at(x, 0), x == high ? kHighest : kLowest) << "pixel " << x;
  }
}

// ---- Pair lists -----------------------------------------------------------------------------

// zum7 to zum10 list (999, 1000) and (1000, 999) first, and 999 and 1000 nowhere else: the two
// cells are red with a ring around them, and the rest of their rows and columns has no pair.
TEST(Testview, TheIsolatedPairOfZum7To10StandsOut) {
  harness::TempDir dir;
  std::vector<std::string> names;
  for (int test = 7; test <= 10; ++test) {
    write_test(dir, ZUMBUILD, test);
    names.push_back("zum" + std::to_string(test) + ".in");
  }
  ASSERT_EQ(testview(dir.path(), names).exit_code, 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Image image = read_png(dir.file("view/" + name + ".png"));
    // 1000 vertices at a pixel each, in a margin of 29 that holds the ring of 25.
    ASSERT_EQ(image.width, 1058u);
    ASSERT_EQ(image.height, 1058u);
    auto cell = [&](uint32_t first, uint32_t second) {
      return image.at(29 + second - 1, 29 + first - 1);
    };
    EXPECT_EQ(cell(999, 1000), kRed);
    EXPECT_EQ(cell(1000, 999), kRed);
    EXPECT_EQ(cell(999, 999), kWhite);
    EXPECT_EQ(cell(1000, 1000), kWhite);
    EXPECT_EQ(image.at(29 + 999, 29 + 998 - 25), kRed) << "the ring above (999, 1000)";
    int listed_elsewhere = 0;
    for (uint32_t other = 1; other <= 998; ++other) {
      for (Rgb seen : {cell(999, other), cell(1000, other), cell(other, 999), cell(other, 1000)}) {
        if (seen != kWhite && seen != kRed) ++listed_elsewhere;
      }
    }
    EXPECT_EQ(listed_elsewhere, 0);
    EXPECT_EQ(cell(1, 2), kDark) << "the first pair after the isolated one";
    EXPECT_EQ(cell(1, 1), kWhite);
  }
}

// Ordered pairs: a row is the first vertex, a column the second, and only the listed direction
// is dark. A pair listed once whose vertices have no other partner is isolated as well.
TEST(Testview, TheMatrixVertexByVertex) {
  harness::TempDir dir;
  Image image = drawn(dir, "zum-small.in", "3\r\n1 2\r\n2 3\r\n4 5");
  // Five vertices at 40 pixels each, in a margin of 16.
  ASSERT_EQ(image.width, 232u);
  auto cell = [&](uint32_t first, uint32_t second) {
    return image.at(16 + (second - 1) * 40 + 20, 16 + (first - 1) * 40 + 20);
  };
  EXPECT_EQ(cell(1, 2), kDark);
  EXPECT_EQ(cell(2, 3), kDark);
  EXPECT_EQ(cell(2, 1), kWhite);
  EXPECT_EQ(cell(3, 2), kWhite);
  EXPECT_EQ(cell(4, 5), kRed);
  EXPECT_EQ(cell(5, 4), kWhite);
}

// Past 1000 vertices a cell stands for a square of pairs and is darker as more are listed;
// one listed pair is never white.
TEST(Testview, ALargeMatrixShadesItsCells) {
  harness::TempDir dir;
  Image image = drawn(dir, "zum-large.in", "3\r\n1 2000\r\n2 2000\r\n2000 1");
  // 2000 vertices in 1000 cells of 2 by 2, a pixel each, in a margin of 29.
  ASSERT_EQ(image.width, 1058u);
  Rgb half = image.at(29 + 999, 29 + 0);     // (1..2, 1999..2000): two of four listed
  Rgb quarter = image.at(29 + 0, 29 + 999);  // (1999..2000, 1..2): one of four
  EXPECT_NE(half, kWhite);
  EXPECT_NE(quarter, kWhite);
  EXPECT_LT(half.red, quarter.red);
  EXPECT_GT(half.red, kDark.red);
  EXPECT_EQ(image.at(29 + 500, 29 + 500), kWhite);
}

// ---- Tree strings ---------------------------------------------------------------------------

// A root with two leaves: 24 pixels a step across and down, in a margin of 12. The second
// leaf hangs from the root, not from the leaf before it in the string.
TEST(Testview, TreeNodesByDepthAndPreorder) {
  harness::TempDir dir;
  Image image = drawn(dir, "vos-cherry.in", "200");
  ASSERT_EQ(image.width, 73u);
  ASSERT_EQ(image.height, 49u);
  EXPECT_EQ(image.at(12, 12), kRed);
  EXPECT_EQ(image.at(36, 36), kDark);
  EXPECT_EQ(image.at(60, 36), kDark);
  EXPECT_EQ(image.at(36, 24), kEdge) << "on the edge from the root to the second leaf";
  EXPECT_EQ(image.at(48, 36), kWhite) << "between the two leaves";
}

// Every tree of the set has its root at the top left, drawn as a tree (vos7, vos8) or as the
// depth profile (the others).
TEST(Testview, TheRootOfEveryTreeOfTheSet) {
  harness::TempDir dir;
  std::vector<std::string> names;
  for (int test = 5; test <= 12; ++test) {
    write_test(dir, VOSBUILD, test);
    names.push_back("vos" + std::to_string(test) + ".in");
  }
  ASSERT_EQ(testview(dir.path(), names).exit_code, 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Image image = read_png(dir.file("view/" + name + ".png"));
    EXPECT_EQ(image.at(12, 12), kRed);
    EXPECT_EQ(image.at(0, 0), kWhite);
  }
  std::string page = harness::read_file(dir.file("view/index.html"));
  EXPECT_NE(page.find("<span class=\"name\">vos8.in</span> ok: tree of 500 nodes"),
            std::string::npos);
}

// Past 500 nodes: the depth of each node along the preorder, a column of pixels per group of
// nodes, each column joined to the node before it. A chain of 1500 below the root's first
// child, then its second child at depth 1: the last column climbs back to the top.
TEST(Testview, ALargeTreeAsItsDepthProfile) {
  harness::TempDir dir;
  Image image = drawn(dir, "vos-hook.in", "2" + std::string(1499, '1') + "00");
  // 1000 columns, 600 rows for the height of 1500, in a margin of 12.
  ASSERT_EQ(image.width, 1024u);
  ASSERT_EQ(image.height, 625u);
  EXPECT_EQ(image.at(12 + 999, 12 + 1), kProfile);
  EXPECT_EQ(image.at(12 + 999, 12 + 300), kProfile);
  EXPECT_EQ(image.at(12 + 999, 12 + 600), kProfile);
  // Column 500 holds nodes 751 and 752 of the chain, at depth 751 and 752.
  EXPECT_EQ(image.at(12 + 500, 12 + 300), kProfile);
  EXPECT_EQ(image.at(12 + 500, 12 + 100), kWhite) << "a profile, not a filled area";
}

// The drawing follows the depths that testcheck measures: a chain of one-child nodes below its
// table is drawn whole, down and back up to the root's second child, and a tree with a
// two-child node deeper than the table is drawn up to that node, as its card says.
TEST(Testview, AVeryDeepTreeAsFarAsItsDepthsAreMeasured) {
  harness::TempDir dir;
  constexpr size_t kDeepest = 8388607;  // layout::kMaxMeasuredDepth
  harness::write_file(dir.file("vos-long-chain.in"), "2" + std::string(kDeepest + 1, '1') + "00");
  harness::write_file(dir.file("vos-deeper.in"),
                      std::string(kDeepest + 1, '2') + std::string(kDeepest + 2, '0'));
  ASSERT_EQ(testview(dir.path(), {"vos-long-chain.in", "vos-deeper.in"}).exit_code, 0);
  // 1000 columns and 600 rows in a margin of 12; the height is 8388609.
  Image chain = read_png(dir.file("view/vos-long-chain.in.png"));
  ASSERT_EQ(chain.width, 1024u);
  ASSERT_EQ(chain.height, 625u);
  EXPECT_EQ(chain.at(12 + 999, 12 + 599), kProfile) << "the last column reaches the bottom";
  EXPECT_EQ(chain.at(12 + 999, 12 + 1), kProfile) << "and climbs back to depth 1";
  // The first 8388608 of 16777217 nodes have known depths: 500 columns of the 1000.
  Image deeper = read_png(dir.file("view/vos-deeper.in.png"));
  ASSERT_EQ(deeper.width, 1024u);
  EXPECT_EQ(deeper.at(12 + 499, 12 + 599), kProfile);
  for (uint32_t y = 0; y < deeper.height; ++y) {
    EXPECT_EQ(deeper.at(12 + 501, y), kWhite) << "row " << y;
  }
  std::string page = harness::read_file(dir.file("view/index.html"));
  EXPECT_EQ(page.find("drawn up to"), page.rfind("drawn up to")) << "on one card alone";
  EXPECT_GT(page.find("drawn up to the first node whose depth testcheck does not measure"),
            page.find(">vos-deeper.in<"));
}

// The LF form, with --lf, gives the pictures of the form the programs write, byte for byte: a
// grid, a pair list, and a tree past 500 nodes, whose count is its size less the final LF.
TEST(Testview, TheLfFormDrawsTheSamePictures) {
  harness::TempDir dir;
  const std::pair<const char*, std::string> files[] = {
      {"jat.in", "2 3\r\n1 2 3\r\n4 5 6"},
      {"zum.in", "3\r\n1 2\r\n2 3\r\n4 5"},
      {"vos.in", "2" + std::string(1499, '1') + "00"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::string lf;
    for (char c : bytes) {
      if (c != '\r') lf += c;
    }
    harness::write_file(dir.file(name), bytes);
    harness::write_file(dir.file(std::string("lf-") + name), lf + "\n");
    ASSERT_EQ(testview(dir.path(), {"--out", "crlf", name}).exit_code, 0);
    ASSERT_EQ(testview(dir.path(), {"--lf", "--task", std::string(name).substr(0, 3), "--out", "lf",
                                    std::string("lf-") + name})
                  .exit_code,
              0);
    std::string picture = harness::read_file(dir.file(std::string("crlf/") + name + ".png"));
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(harness::read_file(dir.file(std::string("lf/lf-") + name + ".png")), picture);
  }
}

// A file on standard input is read once, by the check, which feeds the drawing: from a pipe it
// is drawn as from the file. Only a tree past 500 nodes needs its size before it is read, which
// a pipe does not tell; it gets no picture, and its card and exit code say so.
TEST(Testview, StandardInputIsReadOnce) {
  harness::TempDir dir;
  write_test(dir, JATBUILD, 3);
  write_test(dir, VOSBUILD, 8);  // 500 nodes
  write_test(dir, VOSBUILD, 9);  // 5000 nodes
  ASSERT_EQ(testview(dir.path(), {"--out", "files", "jat3.in", "vos8.in", "vos9.in"}).exit_code, 0);
  struct Case {
    const char* name;
    bool pipe;
    int exit_code;
  } cases[] = {
      {"jat3.in", true, 0},
      {"vos8.in", true, 0},
      {"vos9.in", false, 0},
      {"vos9.in", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.pipe ? " through a pipe" : " redirected"));
    std::string task = std::string(c.name).substr(0, 3);
    harness::Outcome outcome =
        testview_from(dir.path(), c.name, c.pipe, {"--task", task, "--out", "stdin", "-"});
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    std::string checked = harness::run(TESTCHECK, harness::Run::in(dir.path(), {c.name})).out;
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
              "-" + checked.substr(checked.find(':')));
    std::string picture = harness::read_file(dir.file(std::string("files/") + c.name + ".png"));
    if (c.exit_code == 0) {
      EXPECT_EQ(harness::read_file(dir.file("stdin/-.png")), picture);
    } else {
      EXPECT_FALSE(harness::exists(dir.file("stdin/-.png")));
      EXPECT_NE(harness::read_file(dir.file("stdin/index.html"))
                    .find("a tree of more than 500 nodes is drawn along its count"),
                std::string::npos);
    }
    std::remove(dir.file("stdin/-.png").c_str());
  }
}

// ---- Lines, exit codes and the page ---------------------------------------------------------

// testview prints testcheck's lines and exits with testcheck's code, then names the page; a
// file that testcheck refuses gets no picture, and its card says why.
TEST(Testview, TestchecksVerdictsAndTheirCards) {
  harness::TempDir dir;
  harness::write_file(dir.file("jat-good.in"), "1 1\r\n5");
  harness::write_file(dir.file("jat-bad.in"), "1 1\r\n0");
  harness::write_file(dir.file("ZUM-BIG.IN"), "1\r\n4097 1");
  harness::write_file(dir.file("answer.txt"), "1\r\n1 2");
  mkdir(dir.file("folder").c_str(), 0755);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> files;
    int exit_code;
    std::vector<std::string> pictures;  // in view/ beside index.html
    std::vector<std::string> on_the_page;
  } cases[] = {
      {{}, {"jat-good.in"}, 0, {"jat-good.in.png"}, {"ok: grid 1x1, values 5..5, sum 5"}},
      {{},
       {"jat-good.in", "jat-bad.in"},
       1,
       {"jat-good.in.png"},
       {"2:1: value 0 is below 1", "2 files, 1 drawn, 1 without a picture"}},
      {{},
       {"jat-bad.in", "jat-missing.in", "jat-good.in"},
       2,
       {"jat-good.in.png"},
       {"cannot be read: No such file or directory"}},
      {{}, {"ZUM-BIG.IN"}, 2, {}, {"cannot check repeated pairs: vertex 4097 is above 4096"}},
      {{}, {"answer.txt"}, 2, {}, {"task unknown"}},
      {{"--task", "zum"}, {"answer.txt"}, 0, {"answer.txt.png"}, {"ok: 1 pair"}},
      {{"--task=zum"}, {"answer.txt"}, 0, {"answer.txt.png"}, {"ok: 1 pair"}},
      {{}, {"jat-good.in", "folder"}, 2, {"jat-good.in.png"}, {"a folder, not a test file"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), c.files.begin(), c.files.end());
    std::string trace;
    for (const std::string& arg : args) trace += " " + arg;
    SCOPED_TRACE("testview" + trace);
    harness::Outcome checked = harness::run(TESTCHECK, harness::Run::in(dir.path(), args));
    std::string view = "view" + std::to_string(&c - cases);
    args.insert(args.begin(), {"--out", view});
    harness::Outcome viewed = testview(dir.path(), args);
    EXPECT_EQ(viewed.exit_code, c.exit_code);
    EXPECT_EQ(checked.exit_code, c.exit_code);
    EXPECT_EQ(viewed.out, checked.out + view + "/index.html: " + std::to_string(c.pictures.size()) +
                              " of " + std::to_string(c.files.size()) + " files drawn\n");
    std::vector<std::string> expected = c.pictures;
    expected.push_back("index.html");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(harness::list_dir(dir.file(view)), expected);
    std::string page = harness::read_file(dir.file(view + "/index.html"));
    for (const std::string& text : c.on_the_page) {
      EXPECT_NE(page.find(text), std::string::npos) << text;
    }
  }
}

TEST(Testview, UsageVersionAndOutputFaults) {
  harness::TempDir dir;
  harness::write_file(dir.file("jat-good.in"), "1 1\r\n5");
  const std::vector<std::string> cases[] = {
      {},
      {"-x", "jat-good.in"},
      {"--out"},
      {"--task", "zum"},
      {"--task", "jatx", "jat-good.in"},
      {"--judge", "jat-good.in"},  // a validator is testcheck's
      {"-", "-"},
      // A folder that cannot be made: nothing is drawn.
      {"--out", "jat-good.in/view", "jat-good.in"},
      // A folder by its descriptor: one that is not open, not a number, and two folders.
      {"--out-fd", "1000000", "jat-good.in"},
      {"--out-fd", "three", "jat-good.in"},
      {"--out", "view", "--out-fd", "0", "jat-good.in"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string trace;
    for (const std::string& arg : args) trace += " " + arg;
    SCOPED_TRACE("testview" + trace);
    harness::Outcome outcome = testview(dir.path(), args);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(harness::list_dir(dir.path()), std::vector<std::string>{"jat-good.in"});
  harness::Outcome version = testview(dir.path(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("testview ") + VERSION + "\n");
}

// With --plain-files, as testset draws the set, a link, a folder or a FIFO among the files is
// refused without being opened: a FIFO that no one writes does not make testview wait, and a
// link is not followed. Without it a link is followed, as testcheck follows it.
TEST(Testview, PlainFilesAloneAreOpenedWhenAsked) {
  harness::TempDir dir;
  harness::write_file(dir.file("jat-good.in"), "1 1\r\n5");
  ASSERT_EQ(symlink("jat-good.in", dir.file("jat-link.in").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("jat-fifo.in").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("jat-folder.in").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;  // drawn into the first, a folder of its own
    int exit_code;
    std::string out;
    std::vector<std::string> drawn;
  } cases[] = {
      {{"--out=plain", "--plain-files", "jat-good.in", "jat-link.in", "jat-fifo.in", "jat-folder.in"},
       2,
       "jat-good.in: ok: grid 1x1, values 5..5, sum 5\n"
       "jat-link.in: cannot be read: a symbolic link, not a plain file\n"
       "jat-fifo.in: cannot be read: a FIFO, not a plain file\n"
       "jat-folder.in: cannot be read: a folder, not a plain file\n"
       "plain/index.html: 1 of 4 files drawn\n",
       {"index.html", "jat-good.in.png"}},
      {{"--out=any", "jat-good.in", "jat-link.in"},
       0,
       "jat-good.in: ok: grid 1x1, values 5..5, sum 5\n"
       "jat-link.in: ok: grid 1x1, values 5..5, sum 5\n"
       "any/index.html: 2 of 2 files drawn\n",
       {"index.html", "jat-good.in.png", "jat-link.in.png"}},
  };
  for (const Case& c : cases) {
    std::string folder = c.args[0].substr(std::string("--out=").size());
    SCOPED_TRACE(folder);
    // A testview that waited on the FIFO would be killed, and fail the case.
    std::vector<std::string> args = {"-c", "exec timeout -s KILL 20 \"$0\" \"$@\"", TESTVIEW};
    args.insert(args.end(), c.args.begin(), c.args.end());
    harness::Outcome outcome = harness::run("/bin/sh", harness::Run::in(dir.path(), args));
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(harness::list_dir(dir.file(folder)), c.drawn);
  }
}

// A folder handed as a descriptor is written through it alone: once its name leads elsewhere
// (it was moved, and a link to another folder took its place) the pictures still go into it.
TEST(Testview, AHandedFolderIsWrittenThroughItsDescriptor) {
  harness::TempDir dir;
  harness::write_file(dir.file("jat-good.in"), "1 1\r\n5");
  mkdir(dir.file("held").c_str(), 0755);
  mkdir(dir.file("victim").c_str(), 0755);
  harness::Outcome outcome = harness::run(
      "/bin/sh", harness::Run::in(dir.path(), {"-c",
                                               "exec 3<held && mv held moved && ln -s victim held "
                                               "&& exec \"$0\" --out-fd 3 jat-good.in",
                                               TESTVIEW}));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(outcome.out,
            "jat-good.in: ok: grid 1x1, values 5..5, sum 5\n"
            "/dev/fd/3/index.html: 1 of 1 files drawn\n");
  EXPECT_EQ(harness::list_dir(dir.file("moved")),
            (std::vector<std::string>{"index.html", "jat-good.in.png"}));
  EXPECT_EQ(harness::list_dir(dir.file("victim")), std::vector<std::string>{});
  // A descriptor of a plain file is no folder.
  harness::Outcome file = harness::run(
      "/bin/sh",
      harness::Run::in(dir.path(),
                       {"-c", "exec \"$0\" --out-fd 3 jat-good.in 3<jat-good.in", TESTVIEW}));
  EXPECT_EQ(file.exit_code, 2);
  EXPECT_EQ(file.out, "");
}

// The page loads nothing from elsewhere, escapes names as text and as addresses, and gives
// two files of one name two pictures.
TEST(Testview, ThePageStandsAlone) {
  harness::TempDir dir;
  mkdir(dir.file("other").c_str(), 0755);
  harness::write_file(dir.file("jat a&b<1>.in"), "1 1\r\n5");
  harness::write_file(dir.file("jat3.in"), "1 1\r\n6");
  harness::write_file(dir.file("other/jat3.in"), "1 1\r\n7");
  harness::Outcome outcome = testview(dir.path(), {"jat a&b<1>.in", "jat3.in", "other/jat3.in"});
  ASSERT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(harness::list_dir(dir.file("view")),
            (std::vector<std::string>{"index.html", "jat a&b<1>.in.png", "jat3.in-2.png",
                                      "jat3.in.png"}));
  std::string page = harness::read_file(dir.file("view/index.html"));
  for (const char* outside : {"http:", "https:", "//", "<script", "<link", "@import", "url("}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(page.find(">jat a&amp;b&lt;1&gt;.in</span>"), std::string::npos);
  EXPECT_NE(page.find("src=\"jat%20a%26b%3C1%3E.in.png\""), std::string::npos);
  EXPECT_NE(page.find("src=\"jat3.in-2.png\""), std::string::npos);
  EXPECT_NE(page.find(">other/jat3.in</span> ok: grid 1x1, values 7..7"), std::string::npos);
  // Every picture the page shows is there.
  for (size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at + 1)) {
    std::string address = page.substr(at + 5, page.find('"', at + 5) - at - 5);
    std::string name;
    for (size_t i = 0; i < address.size(); ++i) {
      if (address[i] == '%') {
        name += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        name += address[i];
      }
    }
    EXPECT_TRUE(harness::exists(dir.file("view/" + name))) << address;
  }
}

// ---- In a browser ---------------------------------------------------------------------------

// Chromium from CHROMIUM or the PATH; empty when there is none.
std::string find_chromium() {
  if (const char* named = std::getenv("CHROMIUM"); named != nullptr && *named != '\0') return named;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    for (const char* name : {"chromium", "chromium-browser"}) {
      std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

// The whole set and one refused file, loaded from file:// by headless Chromium: the screenshot
// shows every card whole, with its frame, and no picture failed to load. The screenshot stays
// in the build folder for a person to look at.
TEST(TestviewPage, ChromiumShowsEveryCard) {
  std::string chromium = find_chromium();
  if (chromium.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI installs chromium; none found";
    GTEST_SKIP() << "chromium not found (apt-get install chromium, or set CHROMIUM)";
  }
  harness::TempDir dir;
  std::vector<std::string> names;
  for (const harness::Program& program : harness::kPrograms) {
    for (int test : harness::tests_of(program)) {
      write_test(dir, program.path, test);
      names.push_back(harness::test_file(program, test));
    }
  }
  harness::write_file(dir.file("jat-bad.in"), "2 3\r\n1 2  3\r\n4 5 6");
  names.push_back("jat-bad.in");
  ASSERT_EQ(testview(dir.path(), names).exit_code, 1);

  // clang-format off
  std::vector<std::string> args = {
      "60", chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + dir.file("profile"), "--log-level=3", "--hide-scrollbars",
      "--force-device-scale-factor=1", "--window-size=1280,3200",
      "--screenshot=" + dir.file("page.png"), "file://" + dir.file("view/index.html")};
  // clang-format on
  // Chromium refuses to start as root without its sandbox turned off; users are not root.
  if (geteuid() == 0) args.insert(args.begin() + 2, "--no-sandbox");
  harness::Outcome outcome = harness::run("/usr/bin/timeout", harness::Run::in(dir.path(), args));
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  Image shot = read_png(dir.file("page.png"));
  harness::write_file(SCREENSHOT, harness::read_file(dir.file("page.png")));
  ASSERT_EQ(shot.width, 1280u);

  // A card is a frame with its four corners in the screenshot; found by its top left corner.
  int cards = 0;
  int missing = 0;
  int highest = 0;
  for (uint32_t y = 1; y + 1 < shot.height; ++y) {
    for (uint32_t x = 1; x + 1 < shot.width; ++x) {
      Rgb here = shot.at(x, y);
      if (here == kMissing) ++missing;
      if (here == kHighest) ++highest;
      if (here != kCardFrame || shot.at(x - 1, y) == kCardFrame ||
          shot.at(x, y - 1) == kCardFrame || shot.at(x + 1, y) != kCardFrame ||
          shot.at(x, y + 1) != kCardFrame) {
        continue;
      }
      uint32_t right = x;
      while (shot.at(right + 1, y) == kCardFrame) ++right;
      uint32_t bottom = y;
      while (shot.at(x, bottom + 1) == kCardFrame) ++bottom;
      if (right - x > 200 && bottom - y > 200 && shot.at(right, bottom) == kCardFrame &&
          shot.at(right, y + 1) == kCardFrame && shot.at(x + 1, bottom) == kCardFrame) {
        ++cards;
      }
    }
  }
  EXPECT_EQ(cards, static_cast<int>(names.size()));
  EXPECT_EQ(missing, 0) << "pixels of pictures that did not load";
  // jat7 alone is a square of the highest colour, 272 pixels a side in its card.
  EXPECT_GT(highest, 272 * 272);
}

}  // namespace

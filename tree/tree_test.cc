// vosbuild's files from the real program against the figures known for each test, and the
// small trees from the writer directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/harness.h"
#include "tree/tree.h"

namespace {

std::string run_vosbuild(int test) { return harness::written_test(VOSBUILD, "vos", test); }

// A tree string: only 0, 1 and 2, and the count of open positions, starting at 1, stays above
// 0 until the last character and ends at 0.
::testing::AssertionResult is_tree_string(const std::string& text) {
  long open = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '2') {
      return ::testing::AssertionFailure() << "byte " << int(text[i]) << " at " << i;
    }
    if (open <= 0) return ::testing::AssertionFailure() << "tree closed before " << i;
    open += text[i] - '1';
  }
  if (open != 0) return ::testing::AssertionFailure() << "open count " << open << " at the end";
  return ::testing::AssertionSuccess();
}

// The figures of tests 7, 9, 11 and 12 hold only because ones_left wraps below 0 instead of
// stopping there, and those of 9, 11 and 12 only because the sum is compared unsigned.
TEST(Vosbuild, FilesMatchTheirFigures) {
  struct Case {
    int test;
    size_t size;
    long zeros, ones, twos;
    std::string first30, last10;
  } cases[] = {
      {5, 9999, 5000, 0, 4999, "202020202020202020202020202020", "0202020200"},
      {6, 10000, 1, 9999, 0, "111111111111111111111111111111", "1111111110"},
      {7, 50, 19, 13, 18, "112012011111120120202220001120", "0020202010"},
      {8, 500, 160, 181, 159, "112011111111120121202220011020", "0200112010"},
      {9, 5000, 2287, 427, 2286, "112012011111120120202220001120", "1111111110"},
      {10, 10000, 2000, 6001, 1999, "112111101111120121111211011121", "1201112010"},
      {11, 10000, 3998, 2005, 3997, "112012011111120120202220001120", "1202020110"},
      {12, 10000, 4896, 209, 4895, "112012011111120120202220001120", "1202011110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("test " + std::to_string(c.test));
    std::string text = run_vosbuild(c.test);
    EXPECT_EQ(text.size(), c.size);
    EXPECT_EQ(std::count(text.begin(), text.end(), '0'), c.zeros);
    EXPECT_EQ(std::count(text.begin(), text.end(), '1'), c.ones);
    EXPECT_EQ(std::count(text.begin(), text.end(), '2'), c.twos);
    EXPECT_EQ(text.substr(0, 30), c.first30);
    EXPECT_EQ(text.substr(text.size() - 10), c.last10);
    EXPECT_TRUE(is_tree_string(text));  // which also rules out CR and LF
  }
}

TEST(Vosbuild, Test7Whole) {
  EXPECT_EQ(run_vosbuild(7), "11201201111112012020222000112020202202200020202010");
}

// Under a file size limit the run stops at the statement whose byte fills the refused block,
// which the failure line names. Every site where a block can end is here: no test file is a
// multiple of 128 bytes long, so none ends a block with its closing "0".
TEST(Vosbuild, FileSizeLimitStopsAtTheSiteOfTheStatementThatFillsTheBlock) {
  struct Case {
    int test;
    uint64_t limit;
    const char* out;
  } cases[] = {
      {12, 128, "Runtime error 101 at 0000:0401.\r\n"},   // a "0" of the random tree
      {12, 4096, "Runtime error 101 at 0000:0402.\r\n"},  // a "1"
      {12, 768, "Runtime error 101 at 0000:0403.\r\n"},   // a "2"
      {5, 1280, "Runtime error 101 at 0000:0411.\r\n"},   // a tooth "20" of the comb
      {6, 1280, "Runtime error 101 at 0000:0421.\r\n"},   // a link "1" of the chain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("test " + std::to_string(c.test) + " limit " + std::to_string(c.limit));
    harness::TempDir dir;
    harness::Run how = harness::Run::in(dir.path(), {std::to_string(c.test)});
    how.file_size_limit = c.limit;
    harness::Outcome outcome = harness::run(VOSBUILD, how);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(harness::read_file(dir.file("vos" + std::to_string(c.test) + ".in")),
              run_vosbuild(c.test).substr(0, c.limit));
  }
}

TEST(TreeWriters, SmallTrees) {
  struct Case {
    uint16_t node_count, twos_planned;
    std::string text;
  } cases[] = {
      {1, 0, "0"}, {1, 5, "0"},     {2, 0, "10"},   {2, 1, "10"},
      {2, 9, "10"}, {3, 1, "110"},  {3, 9, "110"},  // the limit lowers 9 to 1
  };
  for (const Case& c : cases) {
    harness::Written written =
        harness::written_by([&] { tree::write_tree_string(c.node_count, c.twos_planned); });
    EXPECT_EQ(written.bytes, c.text) << c.node_count << " " << c.twos_planned;
  }
}

TEST(TreeWriters, RandomTreesAreValidForAnyArguments) {
  for (uint16_t nodes : std::initializer_list<uint16_t>{4, 5, 17, 100, 1001, 9999}) {
    for (uint16_t twos : std::initializer_list<uint16_t>{0, 1, 3, 1000, 65535}) {
      harness::Written written = harness::written_by([&] { tree::write_tree_string(nodes, twos); });
      EXPECT_EQ(written.bytes.size(), nodes);
      EXPECT_TRUE(is_tree_string(written.bytes)) << nodes << " " << twos;
    }
  }
}

}  // namespace

// zumbuild's files from the real program against the figures known for each test, the pair
// list of small enumerations from the writer directly, and the scratch file when someone else
// touches it. The other faults of the scratch file are tables in tests/fault_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/random_source.h"
#include "frame/file_layer.h"
#include "pairs/pairs.h"
#include "tests/harness.h"

namespace {

using Pair = std::pair<int, int>;

std::vector<std::string> split_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(bytes.substr(start, at - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

// The pairs of a test file, after checking that the count line matches them.
std::vector<Pair> parse_pairs(const std::string& bytes) {
  std::vector<std::string> lines = split_lines(bytes);
  std::vector<Pair> pairs;
  for (size_t i = 1; i < lines.size(); ++i) {
    int first = 0;
    int second = 0;
    char rest = 0;
    EXPECT_EQ(std::sscanf(lines[i].c_str(), "%d %d%c", &first, &second, &rest), 2) << lines[i];
    EXPECT_EQ(lines[i], std::to_string(first) + " " + std::to_string(second));
    pairs.emplace_back(first, second);
  }
  EXPECT_EQ(lines[0], std::to_string(pairs.size()));
  return pairs;
}

struct Result {
  harness::Outcome outcome;
  std::string bytes;               // the test file, empty when there is none
  std::vector<std::string> files;  // what the folder holds afterwards
};

Result run_in(const harness::TempDir& dir, harness::Run how, int test) {
  how.dir = dir.path();
  how.args = {std::to_string(test)};
  Result result;
  result.outcome = harness::run(ZUMBUILD, how);
  std::string name = dir.file("zum" + std::to_string(test) + ".in");
  if (harness::exists(name)) result.bytes = harness::read_file(name);
  result.files = harness::list_dir(dir.path());
  return result;
}

// The correct file of a test, from a run on its own.
const std::string& expected_file(int test) {
  static std::string files[12];
  if (files[test].empty()) files[test] = harness::written_test(ZUMBUILD, "zum", test);
  return files[test];
}

std::vector<Pair> test_pairs(int test) { return parse_pairs(expected_file(test)); }

TEST(Zumbuild, FilesMatchTheirFigures) {
  struct Case {
    int test;
    size_t count, size;
    std::vector<Pair> first_pairs;
    Pair last_pair;
  } cases[] = {
      {4, 382, 2399, {{1, 2}, {1, 3}, {1, 4}}, {50, 100}},
      {5, 67, 454, {{1, 4}, {2, 1}, {3, 10}, {4, 2}, {5, 16}}, {100, 50}},
      {6, 1932, 14146, {{1, 3}, {1, 5}, {1, 7}}, {126, 127}},
      {7, 9987, 87750, {{999, 1000}, {1000, 999}, {1, 2}, {1, 47}, {1, 71}}, {998, 949}},
      {8, 49703, 436612, {{999, 1000}, {1000, 999}, {1, 2}, {1, 3}, {1, 41}}, {998, 967}},
      {9, 199195, 1749418, {{999, 1000}, {1000, 999}, {1, 2}, {1, 3}, {1, 9}}, {998, 967}},
      {10, 497403, 4368897, {{999, 1000}, {1000, 999}, {1, 2}, {1, 3}, {1, 5}}, {998, 997}},
      {11, 989117, 8690376, {{1, 2}, {1, 3}, {1, 4}}, {1000, 999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("test " + std::to_string(c.test));
    harness::TempDir dir;
    Result result = run_in(dir, {}, c.test);
    EXPECT_EQ(result.outcome.exit_code, 0);
    EXPECT_EQ(result.outcome.out, "");
    EXPECT_EQ(result.files, std::vector<std::string>{"zum" + std::to_string(c.test) + ".in"});
    EXPECT_EQ(result.bytes.size(), c.size);
    std::vector<Pair> pairs = parse_pairs(result.bytes);
    ASSERT_EQ(pairs.size(), c.count);
    EXPECT_EQ(std::vector<Pair>(pairs.begin(), pairs.begin() + long(c.first_pairs.size())),
              c.first_pairs);
    EXPECT_EQ(pairs.back(), c.last_pair);
    EXPECT_TRUE(std::none_of(pairs.begin(), pairs.end(), [](Pair p) { return p.first == p.second; }));
  }
}

TEST(Zumbuild, ArithmeticTestsHoldTheirRelation) {
  for (Pair p : test_pairs(6)) EXPECT_EQ(p.first | p.second, p.second);
  std::set<int> firsts;
  for (Pair p : test_pairs(5)) EXPECT_TRUE(firsts.insert(p.first).second) << p.first;
}

TEST(Zumbuild, RandomTestsGrowOneInsideTheNext) {
  std::set<Pair> smaller;
  for (int test = 7; test <= 10; ++test) {
    std::vector<Pair> pairs = test_pairs(test);
    std::set<Pair> current(pairs.begin(), pairs.end());
    EXPECT_TRUE(std::includes(current.begin(), current.end(), smaller.begin(), smaller.end()));
    // 999 and 1000 stand only in the two isolated pairs at the top.
    for (size_t i = 2; i < pairs.size(); ++i) EXPECT_LE(std::max(pairs[i].first, pairs[i].second), 998);
    smaller = current;
  }
}

// The calls the relation gets, in order; it answers from the answer table.
std::vector<Pair> calls;
bool answer = true;
bool recording(uint16_t first, uint16_t second) {
  calls.emplace_back(first, second);
  return answer;
}

TEST(WritePairList, SmallEnumerations) {
  struct Case {
    uint16_t vertex_count;
    bool isolated_pair;
    bool answer;
    std::vector<Pair> calls;
    std::string bytes;
  } cases[] = {
      {0, false, true, {}, "0\r\n"},
      {1, false, true, {}, "0\r\n"},
      {2, false, true, {{1, 2}, {2, 1}}, "2\r\n1 2\r\n2 1"},
      {3, false, true, {{1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}},
       "6\r\n1 2\r\n1 3\r\n2 1\r\n2 3\r\n3 1\r\n3 2"},
      {3, false, false, {{1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}}, "0\r\n"},
      {2, true, true, {}, "2\r\n1 2\r\n2 1"},
      {3, true, true, {}, "2\r\n2 3\r\n3 2"},
      {4, true, true, {{1, 2}, {2, 1}}, "4\r\n3 4\r\n4 3\r\n1 2\r\n2 1"},
      {4, true, false, {{1, 2}, {2, 1}}, "2\r\n3 4\r\n4 3"},
  };
  for (const Case& c : cases) {
    calls.clear();
    answer = c.answer;
    harness::Written written = harness::written_by(
        [&] { pairs::write_pair_list(c.vertex_count, c.isolated_pair, recording); });
    SCOPED_TRACE(std::to_string(c.vertex_count) + (c.isolated_pair ? " isolated" : ""));
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(written.bytes, c.bytes);
    EXPECT_EQ(written.files, std::vector<std::string>{"out.in"});  // no tmp.tmp left
  }
}

bool never(uint16_t, uint16_t) { return false; }

TEST(WritePairList, ASingleListedPairEndsTheFile) {
  answer = true;
  harness::Written written = harness::written_by([] { pairs::write_pair_list(1000, true, never); });
  EXPECT_EQ(written.bytes, "2\r\n999 1000\r\n1000 999");
}

// A relation that draws as the chance tests do, asked pair by pair like any other relation.
template <uint16_t percent>
bool drawing(uint16_t, uint16_t) {
  return frame::below(100) < percent;
}

// The chance tests draw from a local copy of the source; the list and the state the source is left in
// must be those of asking such a relation about every pair.
template <uint16_t percent>
void expect_drawn_as_asked() {
  struct Case {
    uint16_t vertex_count;
    bool isolated_pair;
  } cases[] = {{0, false}, {3, false}, {60, false}, {2, true}, {60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(percent) + "%, " + std::to_string(c.vertex_count) +
                 (c.isolated_pair ? " isolated" : ""));
    uint32_t drawn_seed = 0;
    harness::Written drawn = harness::written_by([&] {
      pairs::write_chance_pair_list(c.vertex_count, c.isolated_pair, percent);
      drawn_seed = frame::random_source.seed;
    });
    uint32_t asked_seed = 0;
    harness::Written asked = harness::written_by([&] {
      pairs::write_pair_list(c.vertex_count, c.isolated_pair, drawing<percent>);
      asked_seed = frame::random_source.seed;
    });
    EXPECT_EQ(drawn.bytes, asked.bytes);
    EXPECT_EQ(drawn_seed, asked_seed);
  }
}

TEST(WritePairList, ChanceTestsDrawAsARelationWould) {
  expect_drawn_as_asked<1>();
  expect_drawn_as_asked<5>();
  expect_drawn_as_asked<20>();
  expect_drawn_as_asked<50>();
  expect_drawn_as_asked<99>();
}

// Someone else empties the scratch file while the pairs are being written: the writes go on
// past a hole of zeros, so the file is as long as what was written but holds other bytes, and
// the second pass must stop instead of carrying them over.
bool truncating(uint16_t first, uint16_t second) {
  if (first == 150 && second == 1) truncate(harness::kScratch, 0);  // well past the first blocks
  return true;
}

TEST(WritePairListDeathTest, AScratchFileEmptiedInTheFirstPassIsADataError) {
  // The folder belongs to this process: the child ends through the failure stop and never
  // gets to clean up after itself.
  harness::TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::abort();
        frame::create(frame::test_file, "out.in");
        pairs::write_pair_list(300, false, truncating);
      },
      ::testing::ExitedWithCode(154), "");
}

TEST(ZumbuildFaults, StaleScratchFileIsReusedAndRemoved) {
  harness::TempDir dir;
  harness::write_file(dir.file(harness::kScratch), std::string(100000, 'x') + "\r\n");
  Result result = run_in(dir, {}, 4);
  EXPECT_EQ(result.outcome.exit_code, 0);
  EXPECT_EQ(result.bytes, expected_file(4));
  EXPECT_EQ(result.files, std::vector<std::string>{"zum4.in"});
}

// Another run in the folder has a file locked, as a run locks each file it creates;
// the test process takes the same lock itself. The run stops with 32 at the file it finds locked,
// before it changes that file; a locked tmp.tmp leaves the test file created and empty.
TEST(ZumbuildFaults, ALockedFileStopsTheRunAndIsLeftAsItWas) {
  const std::string locked_bytes = "locked by another run\r\n";
  struct Case {
    std::string locked;
    std::string failure_line;
    std::vector<std::string> files;
    std::string test_file;  // what zum4.in holds afterwards
  } cases[] = {
      {"zum4.in", "Runtime error 032 at 0000:0103.\r\n", {"zum4.in"}, locked_bytes},
      {harness::kScratch, "Runtime error 032 at 0000:0301.\r\n", {harness::kScratch, "zum4.in"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked + " locked");
    harness::TempDir dir;
    harness::write_file(dir.file(c.locked), locked_bytes);
    int locked = open(dir.file(c.locked).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
    Result result = run_in(dir, {}, 4);
    close(locked);
    EXPECT_EQ(result.outcome.exit_code, 32);
    EXPECT_EQ(result.outcome.out, c.failure_line);
    EXPECT_EQ(result.files, c.files);
    EXPECT_EQ(harness::read_file(dir.file(c.locked)), locked_bytes);
    EXPECT_EQ(result.bytes, c.test_file);
  }
}

}  // namespace

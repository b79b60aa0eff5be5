// The check of a layout held to itself: a pair list read whole lines at a time from the chunk
// against the same bytes handed over one at a time, which leaves every line to the reading byte
// by byte, over a fault at every byte; and checks that run side by side on threads, as testset
// proves files, against the same checks run alone.
#include "tools/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Bytes in memory, handed over at most step at a time.
class Bytes final : public layout::Source {
 public:
  Bytes(std::string_view bytes, size_t step) : bytes_(bytes), step_(step) {}
  size_t read(unsigned char* into, size_t most) override {
    size_t size = std::min({most, step_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, size);
    at_ += size;
    return size;
  }
  int error() const override { return 0; }

 private:
  std::string_view bytes_;
  size_t step_;
  size_t at_ = 0;
};

// What a check hands on, as one text.
class Handed final : public layout::Sink {
 public:
  void grid(uint32_t rows, uint32_t columns) override { add('g', rows, columns); }
  void value(uint32_t value) override { add('v', value, 0); }
  void pair(uint32_t first, uint32_t second) override { add('p', first, second); }
  void node(uint32_t children, uint64_t depth) override {
    add('n', children, static_cast<uint32_t>(depth));
  }
  std::string text;

 private:
  void add(char kind, uint32_t a, uint32_t b) {
    text += kind;
    text += std::to_string(a);
    text += ',';
    text += std::to_string(b);
    text += ';';
  }
};

// The report and what was handed on, as one text to compare.
std::string checked(std::string_view bytes, size_t step, layout::Task task, layout::LineEnds ends) {
  Bytes source(bytes, step);
  Handed handed;
  layout::Report report = layout::check_source(source, task, ends, &handed);
  return std::to_string(static_cast<int>(report.verdict)) + " " + std::to_string(report.line) +
         ":" + std::to_string(report.column) + " " + report.text + " | " + handed.text;
}

// A pair list with vertices of every length around the edges of the check, line ends as given.
std::string pair_list(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const char* end) {
  std::string text = std::to_string(pairs.size());
  for (auto [first, second] : pairs) {
    text += end + std::to_string(first) + " " + std::to_string(second);
  }
  return text;
}

TEST(Layout, PairLinesTakenWholeReportWhatTheBytesOneByOneReport) {
  // Some pairs one byte away from an earlier one ({10, 5} and {19, 5}), so that a fault makes
  // a repeat.
  const std::vector<std::pair<uint32_t, uint32_t>> good = {
      {1, 2},    {2, 1},  {9, 10},    {10, 9}, {57, 4096}, {99, 4095}, {100, 999}, {10, 5},
      {3, 1000}, {1, 7},  {12, 4096}, {19, 5}, {7, 1},     {45, 44},   {1, 20},    {100, 101},
      {11, 7},   {8, 9},  {1, 29},    {6, 66}, {66, 6},    {91, 7},    {11, 12},   {120, 3},
      {4, 5},    {5, 4},  {2, 3}};
  std::vector<std::pair<uint32_t, uint32_t>> too_high = good;
  too_high.insert(too_high.begin() + 5, {4097, 3});
  too_high.insert(too_high.begin() + 9, {5, 65535});
  struct Base {
    const char* what;
    std::string bytes;
    layout::LineEnds ends;
    layout::Verdict verdict;  // of the base itself
  } bases[] = {
      {"CR LF", pair_list(good, "\r\n"), layout::LineEnds::kCrLf, layout::Verdict::kGood},
      {"LF form", pair_list(good, "\n") + "\n", layout::LineEnds::kLf, layout::Verdict::kGood},
      {"past the table", pair_list(too_high, "\r\n"), layout::LineEnds::kCrLf,
       layout::Verdict::kUncheckable},
      {"a repeat",
       pair_list({{1, 2}, {3, 4}, {3, 4}, {5, 6}, {7, 8}, {9, 8}, {8, 9}, {6, 5}, {4, 3}}, "\r\n"),
       layout::LineEnds::kCrLf, layout::Verdict::kBad},
  };
  const std::string kReplacements = "019 \r\nx";
  for (const Base& base : bases) {
    SCOPED_TRACE(base.what);
    std::string own = checked(base.bytes, 65536, layout::Task::kPairs, base.ends);
    EXPECT_EQ(own[0], static_cast<char>('0' + static_cast<int>(base.verdict))) << own;
    std::vector<std::string> variants = {base.bytes};
    for (size_t at = 0; at < base.bytes.size(); ++at) {
      for (char replacement : kReplacements) {
        if (base.bytes[at] == replacement) continue;
        std::string changed = base.bytes;
        changed[at] = replacement;
        variants.push_back(changed);
      }
      variants.push_back(base.bytes.substr(0, at) + base.bytes.substr(at + 1));
      variants.push_back(base.bytes.substr(0, at + 1) + base.bytes.substr(at));
    }
    for (const std::string& variant : variants) {
      ASSERT_EQ(checked(variant, 65536, layout::Task::kPairs, base.ends),
                checked(variant, 1, layout::Task::kPairs, base.ends))
          << variant;
    }
  }
  // The table that the check leaves for was_listed, from lines taken whole.
  std::string bytes = pair_list(good, "\r\n");
  Bytes source(bytes, 65536);
  ASSERT_EQ(layout::check_source(source, layout::Task::kPairs).verdict, layout::Verdict::kGood);
  for (auto [first, second] : good) EXPECT_TRUE(layout::was_listed(first, second));
  EXPECT_FALSE(layout::was_listed(4096, 57));
  EXPECT_FALSE(layout::was_listed(1, 3));
}

// A long list of distinct pairs, and a tree string of a path with a leaf at each node.
std::string long_pair_list() {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t first = 1; first <= 300; ++first) {
    for (uint32_t second = 1; second <= 1000; ++second) {
      if (first != second) pairs.push_back({first, second});
    }
  }
  return pair_list(pairs, "\r\n");
}

TEST(Layout, ChecksSideBySideReportWhatEachReportsAlone) {
  const std::string pairs = long_pair_list();
  std::string tree(400001, '0');
  std::fill_n(tree.begin(), 200000, '2');
  std::string grid = "300 300";
  for (int row = 0; row < 300; ++row) {
    grid += "\r\n";
    for (int column = 0; column < 300; ++column) {
      if (column > 0) grid += ' ';
      grid += std::to_string(1 + (row * 300 + column) % 10000);
    }
  }
  struct Job {
    const std::string* bytes;
    layout::Task task;
    std::string alone;
  } jobs[] = {
      {&pairs, layout::Task::kPairs, ""},
      {&tree, layout::Task::kTree, ""},
      {&grid, layout::Task::kGrid, ""},
  };
  for (Job& job : jobs) {
    job.alone = checked(*job.bytes, 65536, job.task, layout::LineEnds::kCrLf);
    ASSERT_EQ(job.alone[0], '0') << job.alone.substr(0, 200);
  }
  constexpr size_t kThreads = 6;
  std::vector<std::string> side_by_side(kThreads * 2);
  std::vector<std::thread> threads;
  for (size_t thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (size_t round = 0; round < 2; ++round) {
        const Job& job = jobs[(thread + round) % std::size(jobs)];
        side_by_side[thread * 2 + round] =
            checked(*job.bytes, 65536, job.task, layout::LineEnds::kCrLf);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t thread = 0; thread < kThreads; ++thread) {
    for (size_t round = 0; round < 2; ++round) {
      EXPECT_TRUE(side_by_side[thread * 2 + round] == jobs[(thread + round) % std::size(jobs)].alone)
          << "thread " << thread << " round " << round << ": "
          << side_by_side[thread * 2 + round].substr(0, 200);
    }
  }
}

}  // namespace

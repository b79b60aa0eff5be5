/*
 * Pins the generator's states and scaled results to fixed numbers, and holds the local copy to the
 * same draws. The tests share the program-wide seed, so each sets it before drawing and none
 * depends on the order they run in.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame/random_source.h"

namespace {

// Leaves the program-wide seed count steps on from 0, which callers read afterwards.
std::vector<uint32_t> draws_from_zero(uint16_t bound, int count) {
  frame::random_source.seed = 0;
  std::vector<uint32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(frame::below(bound));
  return values;
}

TEST(RandomSource, StatesFollowTheGeneratorFromZero) {
  frame::random_source.seed = 0;
  std::vector<uint32_t> states;
  for (int i = 0; i < 5; ++i) {
    frame::below(0);
    states.push_back(frame::random_source.seed);
  }
  EXPECT_EQ(states, (std::vector<uint32_t>{1, 134775814, 3698175007, 870078620, 1172187917}));
}

TEST(RandomSource, ResultsFromZero) {
  // The second state, 134775814, times 100 and divided by 2^32 is 3.13, hence the 3.
  EXPECT_EQ(draws_from_zero(100, 10), (std::vector<uint32_t>{0, 3, 86, 20, 27, 67, 31, 16, 37, 42}));
  EXPECT_EQ(draws_from_zero(10000, 10),
            (std::vector<uint32_t>{0, 313, 8610, 2025, 2729, 6716, 3186, 1617, 3722, 4256}));
  EXPECT_EQ(draws_from_zero(65535, 5), (std::vector<uint32_t>{0, 2056, 56428, 13276, 17885}));
  EXPECT_EQ(draws_from_zero(1, 4), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(draws_from_zero(0, 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(frame::random_source.seed, 3698175007u);  // bound 0 still advances the seed
}

TEST(RandomSource, ALocalSourceDrawsTheSameAndHandsTheStateBack) {
  std::vector<uint32_t> expected = draws_from_zero(10000, 10);
  uint32_t expected_seed = frame::random_source.seed;
  frame::random_source.seed = 0;
  std::vector<uint32_t> values;
  {
    // The inner block matters: the seed is copied back only when source is destroyed. Ten draws
    // also go past the four states made at construction.
    frame::LocalSource source;
    for (int i = 0; i < 10; ++i) values.push_back(source.below(10000));
  }
  EXPECT_EQ(values, expected);
  EXPECT_EQ(frame::random_source.seed, expected_seed);
}

TEST(RandomSource, UsesTheWhole48BitProduct) {
  struct Case {
    uint16_t bound;
    // 4294967295 * 65535 is 65535 * 2^32 - 65535, so the top bits give 65534, one below the bound.
    uint16_t result;
  } cases[] = {{65535, 65534}, {10000, 9999}, {2, 1}};
  for (const Case& c : cases) {
    frame::random_source.seed = 1298181734;  // the next state is 4294967295
    EXPECT_EQ(frame::below(c.bound), c.result) << c.bound;
    EXPECT_EQ(frame::random_source.seed, 4294967295u);
  }
}

}  // namespace

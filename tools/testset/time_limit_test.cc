// The rule of the time limit in whole milliseconds: the smallest positive multiple of the
// resolution, the bounds met with equality, the wall limit and the way seconds are shown.
#include "tools/testset/time_limit.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeLimit, SmallestMultipleOfTheResolution) {
  struct Case {
    uint64_t slowest_ms, ac, resolution_ms, limit_ms;
  };
  const Case kCases[] = {
      {243, 2000, 1000, 1000}, {0, 2000, 1000, 1000},  // a positive multiple, never 0
      {500, 2000, 1000, 1000},                         // 1 s × 2.0 meets 1 s exactly
      {501, 2000, 1000, 2000}, {243, 2000, 100, 500},  {250, 2000, 100, 500},
      {251, 2000, 100, 600},   {1, 2000, 1, 2},        {333, 1500, 250, 500},
      {86400000, 100000, 1000, 8640000000},
  };
  for (const Case& c : kCases) {
    time_limit::Rule rule{c.ac, 1500, c.resolution_ms};
    EXPECT_EQ(time_limit::lowest(rule, c.slowest_ms), c.limit_ms) << c.slowest_ms;
    EXPECT_TRUE(time_limit::above_accepted(rule, c.limit_ms, c.slowest_ms));
    if (c.limit_ms > c.resolution_ms) {
      EXPECT_FALSE(time_limit::above_accepted(rule, c.limit_ms - c.resolution_ms, c.slowest_ms));
    }
  }
}

TEST(TimeLimit, TooSlowAndTheWallLimit) {
  struct Case {
    uint64_t limit_ms, tle, too_slow_ms, wall_ms;
  };
  const Case kCases[] = {
      {1000, 1500, 1500, 2000}, {100, 1500, 150, 1000},  {2000, 1500, 3000, 4000},
      {1334, 1500, 2001, 3000}, {1000, 2000, 2000, 3000}, {333, 1001, 334, 1000},
  };
  for (const Case& c : kCases) {
    time_limit::Rule rule{2000, c.tle, 1000};
    EXPECT_EQ(time_limit::too_slow_ms(rule, c.limit_ms), c.too_slow_ms) << c.limit_ms;
    EXPECT_EQ(time_limit::wall_ms(rule, c.limit_ms), c.wall_ms) << c.limit_ms;
    EXPECT_TRUE(time_limit::below_too_slow(rule, c.limit_ms, c.too_slow_ms));
    EXPECT_FALSE(time_limit::below_too_slow(rule, c.limit_ms, c.too_slow_ms - 1));
  }
}

// In a sentence without the zeros at the end; in a table's cell with all three decimals, so
// that a column's times line up.
TEST(TimeLimit, SecondsAsShown) {
  const struct {
    uint64_t ms;
    const char* in_a_sentence;
    const char* in_a_table;
  } kCases[] = {
      {0, "0 s", "0.000s"},           {243, "0.243 s", "0.243s"},        {60, "0.06 s", "0.060s"},
      {20, "0.02 s", "0.020s"},       {1000, "1 s", "1.000s"},           {1500, "1.5 s", "1.500s"},
      {12345, "12.345 s", "12.345s"}, {100007, "100.007 s", "100.007s"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(time_limit::seconds(c.ms), c.in_a_sentence) << c.ms;
    EXPECT_EQ(time_limit::seconds_in_table(c.ms), c.in_a_table) << c.ms;
  }
  EXPECT_EQ(time_limit::multiplier(2000), "2.0");
  EXPECT_EQ(time_limit::multiplier(1250), "1.25");
}

}  // namespace

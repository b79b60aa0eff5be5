// The rule that ties a task's time limit to its solutions' times: the smallest positive multiple
// of the resolution at least the slowest lower-bound run times ac_to_time_limit, with the limit
// times time_limit_to_tle at most the fastest deciding run of a solution that must be too slow.
// All in whole milliseconds and thousandths, so that a bound is met or not without rounding.
#pragma once

#include <cstdint>
#include <string>

namespace time_limit {

struct Rule {
  uint64_t ac_to_time_limit = 2000;  // thousandths
  uint64_t time_limit_to_tle = 1500;
  uint64_t resolution_ms = 1000;
};

// The smallest positive multiple of the resolution that is at least slowest_ms times
// ac_to_time_limit.
uint64_t lowest(const Rule& rule, uint64_t slowest_ms);

// Whether a limit is at least slowest_ms times ac_to_time_limit.
bool above_accepted(const Rule& rule, uint64_t limit_ms, uint64_t slowest_ms);

// Whether a limit times time_limit_to_tle is at most fastest_ms.
bool below_too_slow(const Rule& rule, uint64_t limit_ms, uint64_t fastest_ms);

// The limit times time_limit_to_tle, in milliseconds rounded up: what a too-slow run must pass.
uint64_t too_slow_ms(const Rule& rule, uint64_t limit_ms);

// The wall limit of a run, int(limit times time_limit_to_tle + 1) whole seconds, in
// milliseconds.
uint64_t wall_ms(const Rule& rule, uint64_t limit_ms);

// Milliseconds as seconds with at most three decimals and no zeros at the end: "0.243 s", "1 s".
std::string seconds(uint64_t ms);

// Milliseconds as seconds with exactly three decimals and no blank, as a table's cells show them
// so that their times line up: "0.020s", "12.345s".
std::string seconds_in_table(uint64_t ms);

// Thousandths as a multiplier with at least one decimal: "2.0", "1.25".
std::string multiplier(uint64_t thousandths);

}  // namespace time_limit

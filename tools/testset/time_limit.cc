// Products are taken in millionths of a second, which hold a day's limit times a multiplier of
// 100 with room to spare in 64 bits.
#include "tools/testset/time_limit.h"

namespace time_limit {

uint64_t lowest(const Rule& rule, uint64_t slowest_ms) {
  uint64_t needed = slowest_ms * rule.ac_to_time_limit;  // millionths
  uint64_t step = rule.resolution_ms * 1000;
  // Rounds up to whole steps, so resolution_ms must not be 0: 501 ms at 2000 needs 1002000, which
  // takes 2 steps of 1000000.
  uint64_t steps = (needed + step - 1) / step;
  return (steps == 0 ? 1 : steps) * rule.resolution_ms;
}

bool above_accepted(const Rule& rule, uint64_t limit_ms, uint64_t slowest_ms) {
  return slowest_ms * rule.ac_to_time_limit <= limit_ms * 1000;
}

bool below_too_slow(const Rule& rule, uint64_t limit_ms, uint64_t fastest_ms) {
  return limit_ms * rule.time_limit_to_tle <= fastest_ms * 1000;
}

uint64_t too_slow_ms(const Rule& rule, uint64_t limit_ms) {
  // Gives the smallest time below_too_slow accepts: 333 at 1001 is 333333, rounded up to 334.
  return (limit_ms * rule.time_limit_to_tle + 999) / 1000;
}

uint64_t wall_ms(const Rule& rule, uint64_t limit_ms) {
  // The added million is a whole second, so an exact 3 s still becomes 4000.
  return (limit_ms * rule.time_limit_to_tle + 1000000) / 1000000 * 1000;
}

std::string seconds(uint64_t ms) {
  std::string text = std::to_string(ms / 1000);
  uint64_t rest = ms % 1000;
  if (rest != 0) {
    // The added 1000 keeps leading zeros: 20 gives "1020", then "020". A nonzero rest ensures the
    // trimming stops at a digit.
    std::string decimals = std::to_string(1000 + rest).substr(1);
    while (decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return text + " s";
}

std::string seconds_in_table(uint64_t ms) {
  return std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1) + "s";
}

std::string multiplier(uint64_t thousandths) {
  std::string text = seconds(thousandths);
  // Cuts the " s" that seconds() appends, so both must change together.
  text.resize(text.size() - 2);
  return text.find('.') == std::string::npos ? text + ".0" : text;
}

}  // namespace time_limit

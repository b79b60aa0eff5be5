// The writers of zumbuild's pair-list tests: a first line with the pair count, then one line
// "first second" per listed ordered pair, and no line end after the last pair.
#pragma once

#include <cstdint>

#include "frame/frame.h"

namespace pairs {

// Answers whether the ordered pair (first, second) is listed.
using PairRelation = bool (*)(uint16_t first, uint16_t second);

// Lists the pairs of 1..vertex_count for which relation holds, first ascending and second
// ascending within it. With isolated_pair the two highest numbers are listed as a pair both
// ways ahead of the rest and kept out of the enumeration (vertex_count >= 2). The pairs go
// through the scratch file tmp.tmp, since the count comes first.
void write_pair_list(uint16_t vertex_count, bool isolated_pair, PairRelation relation);

bool divides(uint16_t first, uint16_t second);
// second is the Collatz successor of first.
bool collatz_step(uint16_t first, uint16_t second);
// Every bit set in first is set in second.
bool bit_subset(uint16_t first, uint16_t second);

// A pair is listed with the chance of percent in 100: one draw per call.
template <uint16_t percent>
bool chance(uint16_t, uint16_t) {
  return frame::below(100) < percent;
}

inline constexpr PairRelation chance_1 = chance<1>;
inline constexpr PairRelation chance_5 = chance<5>;
inline constexpr PairRelation chance_20 = chance<20>;
inline constexpr PairRelation chance_50 = chance<50>;
inline constexpr PairRelation chance_99 = chance<99>;

}  // namespace pairs

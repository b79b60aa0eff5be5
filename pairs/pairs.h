// The writers of zumbuild's pair-list tests: a first line with the pair count, then one line
// "first second" per listed ordered pair, and no line end after the last pair.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/frame.h"

namespace pairs {

// Answers whether the ordered pair (first, second) is listed.
using PairRelation = bool (*)(uint16_t first, uint16_t second);

// Lists the pairs of 1..vertex_count for which relation holds, first ascending and second
// ascending within it. With isolated_pair the two highest numbers are listed as a pair both
// ways ahead of the rest and kept out of the enumeration (vertex_count >= 2). The pairs go
// through the scratch file tmp.tmp, since the count comes first. The relation is a template
// argument, so that it is compiled into the enumeration: a random test asks it a million
// times.
template <PairRelation relation>
void write_pair_list(uint16_t vertex_count, bool isolated_pair);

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

// ---- The steps of write_pair_list that do not depend on the relation (pair_list.cc) -------

namespace detail {

// Creates the scratch file and lists the isolated pair when there is one; gives the number
// of pairs listed so far and lowers vertex_count to the top of the enumeration.
int32_t start_pair_list(frame::TestFile& scratch, uint16_t& vertex_count, bool isolated_pair);

// "first " as it starts every pair line of a row.
std::string_view format_row_start(uint32_t first, char (&text)[12]);

// Writes the count to the test file, carries the pair lines over behind it and deletes the
// scratch file.
void finish_pair_list(frame::TestFile& scratch, int32_t pair_count);

}  // namespace detail

template <PairRelation relation>
void write_pair_list(uint16_t vertex_count, bool isolated_pair) {
  frame::TestFile scratch;
  uint16_t n = vertex_count;
  int32_t pair_count = detail::start_pair_list(scratch, n, isolated_pair);
  // 32-bit counters, so that the loops end also for n = 65535.
  for (uint32_t first = 1; first <= n; ++first) {
    // The first number and its blank are the same for the whole row: formatted once.
    char row_text[12];
    std::string_view row_start = detail::format_row_start(first, row_text);
    for (uint32_t second = 1; second <= n; ++second) {
      if (second == first) continue;
      if (relation(static_cast<uint16_t>(first), static_cast<uint16_t>(second))) {
        write_text(scratch, row_start);
        write_int(scratch, static_cast<uint16_t>(second));
        end_line(scratch);
        frame::check_io(0x0304);
        ++pair_count;
      }
    }
  }
  detail::finish_pair_list(scratch, pair_count);
}

}  // namespace pairs

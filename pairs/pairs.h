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
// through the scratch file tmp.tmp, since the count comes first. The relation is a template
// argument, so that it is compiled into the enumeration: a random test asks it a million
// times, and a chance relation of the catalogue makes its draws from a held source.
template <PairRelation relation>
void write_pair_list(uint16_t vertex_count, bool isolated_pair);

// The fixed relations of the arithmetic tests. Inline, like the chance relations below, so
// that each is compiled into its enumeration.
inline bool divides(uint16_t first, uint16_t second) { return second % first == 0; }

// second is the Collatz successor of first. Products are taken modulo 65536, as the vertex
// numbers are 16-bit.
inline bool collatz_step(uint16_t first, uint16_t second) {
  return first == static_cast<uint16_t>(2 * second) ||
         (first % 2 == 1 && second == static_cast<uint16_t>(3 * first + 1));
}

// Every bit set in first is set in second.
inline bool bit_subset(uint16_t first, uint16_t second) { return (first | second) == second; }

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

// ---- How write_pair_list is made ----------------------------------------------------------

namespace detail {

// The steps that do not depend on the relation are in pair_list.cc.

// Creates the scratch file and lists the isolated pair when there is one; gives the number
// of pairs listed so far and lowers vertex_count to the top of the enumeration.
int32_t start_pair_list(frame::TestFile& scratch, uint16_t& vertex_count, bool isolated_pair);

// The pair line of (first, second) with its CR LF, kept along a row. Most lines of a dense
// list follow the line before, and for them the second number is counted up in decimal where
// it stands, with no division; the line goes into the block in one move.
class PairLine {
 public:
  // The line of (first, 1).
  explicit PairLine(uint32_t first);
  // Makes it the line of (first, second), second <= 65535.
  void show(uint32_t second) {
    if (second == second_ + 1) {
      count_up();
    } else {
      format_second(second);
    }
    second_ = second;
  }
  const char (&text() const)[16] { return text_; }
  uint32_t length() const { return length_; }

 private:
  void count_up() {
    char* digit = text_ + length_ - 3;
    while (*digit == '9') {
      *digit = '0';
      if (digit == text_ + second_begin_) {
        // All nines: one digit more, a 1 and zeros, and the CR LF a place on.
        *digit = '1';
        text_[length_ - 2] = '0';
        text_[length_ - 1] = '\r';
        text_[length_] = '\n';
        ++length_;
        return;
      }
      --digit;
    }
    ++*digit;
  }
  void format_second(uint32_t second);

  char text_[16] = {};
  uint32_t second_ = 1;
  uint8_t second_begin_ = 0;
  uint8_t length_ = 0;
};

// Writes the count to the test file, carries the pair lines over behind it and deletes the
// scratch file.
void finish_pair_list(frame::TestFile& scratch, int32_t pair_count);

// The enumeration of write_pair_list, asking a Listed made for it whether each pair is
// listed. Made here, a held source stays in a register for the whole enumeration.
template <typename Listed>
void list_pairs(uint16_t vertex_count, bool isolated_pair) {
  Listed listed;
  frame::TestFile scratch;
  uint16_t n = vertex_count;
  int32_t pair_count = start_pair_list(scratch, n, isolated_pair);
  // 32-bit counters, so that the loops end also for n = 65535.
  for (uint32_t first = 1; first <= n; ++first) {
    PairLine line(first);
    for (uint32_t second = 1; second <= n; ++second) {
      if (second == first) continue;
      if (listed(static_cast<uint16_t>(first), static_cast<uint16_t>(second))) {
        line.show(second);
        write_short_text(scratch, line.text(), line.length());
        frame::check_io(0x0304);
        ++pair_count;
      }
    }
  }
  finish_pair_list(scratch, pair_count);
}

// The chance in 100 of the chance relations of the catalogue, 0 for any other relation.
template <PairRelation relation>
inline constexpr uint16_t kChancePercent = 0;
template <>
inline constexpr uint16_t kChancePercent<chance_1> = 1;
template <>
inline constexpr uint16_t kChancePercent<chance_5> = 5;
template <>
inline constexpr uint16_t kChancePercent<chance_20> = 20;
template <>
inline constexpr uint16_t kChancePercent<chance_50> = 50;
template <>
inline constexpr uint16_t kChancePercent<chance_99> = 99;

// What the enumeration asks: the relation itself, or for a chance relation of the catalogue
// its one draw, made from a source held for all the pairs.
template <PairRelation relation>
struct AskRelation {
  bool operator()(uint16_t first, uint16_t second) { return relation(first, second); }
};
template <uint16_t percent>
struct DrawChance {
  frame::HeldSource source;
  bool operator()(uint16_t, uint16_t) { return source.below(100) < percent; }
};

}  // namespace detail

template <PairRelation relation>
void write_pair_list(uint16_t vertex_count, bool isolated_pair) {
  constexpr uint16_t percent = detail::kChancePercent<relation>;
  if constexpr (percent != 0) {
    detail::list_pairs<detail::DrawChance<percent>>(vertex_count, isolated_pair);
  } else {
    detail::list_pairs<detail::AskRelation<relation>>(vertex_count, isolated_pair);
  }
}

}  // namespace pairs

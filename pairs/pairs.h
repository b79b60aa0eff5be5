// The writers of zumbuild's pair-list tests: a first line with the pair count, then one line
// "first second" per listed ordered pair, and no line end after the last pair.
#pragma once

#include <cstdint>

namespace pairs {

// zumbuild's scratch file in the current folder, by the name that testset and the tests use too.
inline constexpr char kScratchName[] = "tmp.tmp";

// Answers whether the ordered pair (first, second) is listed.
using PairRelation = bool (*)(uint16_t first, uint16_t second);

// Lists the pairs of 1..vertex_count for which relation holds, first ascending and second
// ascending within it. With isolated_pair the two highest numbers are listed as a pair both
// ways ahead of the rest and kept out of the enumeration (vertex_count >= 2). The pairs go
// through the scratch file kScratchName, since the count comes first.
void write_pair_list(uint16_t vertex_count, bool isolated_pair, PairRelation relation);
// The same for the chance tests: each pair is listed when one draw below 100 is below percent,
// one draw per pair in the order of the enumeration.
void write_chance_pair_list(uint16_t vertex_count, bool isolated_pair, uint16_t percent);

// second is a multiple of first.
bool divides(uint16_t first, uint16_t second);
// second is the Collatz successor of first. Products are taken modulo 65536, as the vertex
// numbers are 16-bit.
bool collatz_step(uint16_t first, uint16_t second);
// Every bit set in first is set in second.
bool bit_subset(uint16_t first, uint16_t second);

}  // namespace pairs

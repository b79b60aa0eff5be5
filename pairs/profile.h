// The profile of zumbuild: its messages, the test numbers it accepts and the writer of each, which
// make the program out of the frame.
#pragma once

#include "frame/check_sites.h"
#include "frame/run_frame.h"
#include "pairs/check_sites.h"
#include "pairs/pairs.h"

namespace pairs {

inline constexpr frame::TestRange kAccepted[] = {{4, 11}};

// test, then vertex count, isolated pair, and relation or chance in 100
inline constexpr frame::DispatchEntry kTests[] = {
    {4, [] { write_pair_list(100, false, divides); }},
    {5, [] { write_pair_list(100, false, collatz_step); }},
    {6, [] { write_pair_list(127, false, bit_subset); }},
    {7, [] { write_chance_pair_list(1000, true, 1); }},
    {8, [] { write_chance_pair_list(1000, true, 5); }},
    {9, [] { write_chance_pair_list(1000, true, 20); }},
    {10, [] { write_chance_pair_list(1000, true, 50); }},
    {11, [] { write_chance_pair_list(1000, false, 99); }},
};
static_assert(frame::dispatch_covers_accepted(kAccepted, kTests));
static_assert(frame::all_different(frame::kSites, pairs::kSites));

inline constexpr frame::GeneratorProfile kProfile = {
    .task_code = "zum",
    .usage_message = "Sposob wywolania: zumbuild [numer testu]",
    .range_message = "Numer testu musi byc z przedzialu [4..11]",
    .accepted = kAccepted,
    .dispatch = kTests,
};

}  // namespace pairs

// The profile of vosbuild: its messages, the test numbers it accepts and the writer of each, which
// make the program out of the frame.
#pragma once

#include "frame/check_sites.h"
#include "frame/run_frame.h"
#include "tree/check_sites.h"
#include "tree/tree.h"

namespace tree {

inline constexpr frame::TestRange kAccepted[] = {{5, 12}};

// test, then node count and planned two-child nodes
inline constexpr frame::DispatchEntry kTests[] = {
    {5, write_comb_tree},
    {6, write_chain_tree},
    {7, [] { write_tree_string(50, 20); }},
    {8, [] { write_tree_string(500, 160); }},
    {9, [] { write_tree_string(5000, 2300); }},
    {10, [] { write_tree_string(10000, 2000); }},
    {11, [] { write_tree_string(10000, 4000); }},
    {12, [] { write_tree_string(10000, 4900); }},
};
static_assert(frame::dispatch_covers_accepted(kAccepted, kTests));
static_assert(frame::all_different(frame::kSites, tree::kSites));

inline constexpr frame::GeneratorProfile kProfile = {
    .task_code = "vos",
    .usage_message = "Sposob wywolania: vosbuild [numer testu]",
    .range_message = "Numer testu musi byc z przedzialu [5..12]",
    .accepted = kAccepted,
    .dispatch = kTests,
};

}  // namespace tree

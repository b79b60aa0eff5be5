// The profile of jatbuild: its messages, the test numbers it accepts and the writer of each, which
// make the program out of the frame.
#pragma once

#include "frame/check_sites.h"
#include "frame/run_frame.h"
#include "grid/check_sites.h"
#include "grid/grid.h"

namespace grid {

inline constexpr frame::TestRange kAccepted[] = {{1, 5}, {7, 12}};

inline constexpr frame::DispatchEntry kTests[] = {
    {1, write_single_row},
    {2, write_single_column},
    {3, [] { write_spiral_grid(10); }},
    {4, [] { write_spiral_grid(40); }},
    {5, [] { write_spiral_grid(100); }},
    {7, write_constant_matrix},
    {8, [] { write_random_matrix(10, 10, 100); }},
    {9, [] { write_random_matrix(25, 25, 500); }},
    {10, [] { write_random_matrix(50, 50, 2500); }},
    {11, [] { write_random_matrix(75, 75, 5000); }},
    {12, [] { write_random_matrix(100, 100, 10000); }},
};
static_assert(frame::dispatch_covers_accepted(kAccepted, kTests));
static_assert(frame::all_different(frame::kSites, grid::kSites));

inline constexpr frame::GeneratorProfile kProfile = {
    .task_code = "jat",
    .usage_message = "Sposob wywolania: jatbuild [numer testu]",
    .range_message = "Numer testu musi byc z przedzialu [1..5] lub [7..12]",
    .accepted = kAccepted,
    .dispatch = kTests,
};

}  // namespace grid

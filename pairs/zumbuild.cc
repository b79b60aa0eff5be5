// zumbuild: writes test N of the pair-list task to zumN.in.
#include "frame/frame.h"
#include "pairs/pairs.h"

namespace {

using pairs::write_pair_list;

constexpr frame::TestRange kAccepted[] = {{4, 11}};

// test, then relation, vertex count and isolated pair
constexpr frame::DispatchEntry kTests[] = {
    {4, [] { write_pair_list<pairs::divides>(100, false); }},
    {5, [] { write_pair_list<pairs::collatz_step>(100, false); }},
    {6, [] { write_pair_list<pairs::bit_subset>(127, false); }},
    {7, [] { write_pair_list<pairs::chance_1>(1000, true); }},
    {8, [] { write_pair_list<pairs::chance_5>(1000, true); }},
    {9, [] { write_pair_list<pairs::chance_20>(1000, true); }},
    {10, [] { write_pair_list<pairs::chance_50>(1000, true); }},
    {11, [] { write_pair_list<pairs::chance_99>(1000, false); }},
};
static_assert(frame::dispatch_covers_accepted(kAccepted, kTests));

constexpr frame::GeneratorProfile kProfile = {
    .task_code = "zum",
    .usage_message = "Sposob wywolania: zumbuild [numer testu]",
    .range_message = "Numer testu musi byc z przedzialu [4..11]",
    .accepted = kAccepted,
    .dispatch = kTests,
};

}  // namespace

int main(int argc, char** argv) { frame::run_frame(kProfile, argc, argv); }

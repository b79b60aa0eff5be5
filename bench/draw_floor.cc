// draw_floor: what the draws of zumbuild's random tests cost on their own, with nothing listed
// or written. Tests 7 to 10 make 995,006 draws, each from the state the one before left; this
// times them in a bare loop three ways: one after another, as a program must; four at a time;
// and sixteen at a time in vectors. The last two make each state straight from the state four
// or sixteen draws back (s * a^k + the sum of a^i), so that no draw waits for the draw before
// it; they are the least that the draws of a test can cost on this machine.
//
//   draw_floor [ROUNDS]
//
// prints for each way the median time of ROUNDS rounds (31 unless given) and how many draws
// lie below 1 in 100, test 7's chance: 9,985 for all three, or the tool exits with 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frame/random_source.h"

namespace {

constexpr uint32_t kMultiplier = frame::RandomSource::kMultiplier;
constexpr uint32_t kIncrement = frame::RandomSource::kIncrement;
constexpr int kDraws = 998 * 997;   // the pairs of 1..998 in tests 7 to 10
constexpr int kListedInTest7 = 9985;  // its 9,987 pairs less the two isolated ones
// A draw below(100) is below 1 exactly when the state is below 2^32 / 100, rounded up.
constexpr uint32_t kBelowOnePercent = static_cast<uint32_t>(((1ull << 32) + 99) / 100);

// The state k + 1 steps on from s is s * kAhead[k].multiplier + kAhead[k].increment.
struct Step {
  uint32_t multiplier;
  uint32_t increment;
};
constexpr int kMostAhead = 16;
constexpr auto kAhead = [] {
  struct {
    Step steps[kMostAhead];
  } table = {};
  uint32_t multiplier = 1;
  uint32_t increment = 0;
  for (int k = 0; k < kMostAhead; ++k) {
    multiplier *= kMultiplier;
    increment = increment * kMultiplier + kIncrement;
    table.steps[k] = {multiplier, increment};
  }
  return table;
}();

// The programs' own draw, from a source of its own.
int one_after_another() {
  frame::RandomSource source;
  int listed = 0;
  for (int k = 0; k < kDraws; ++k) listed += frame::below(source, 100) < 1;
  return listed;
}

int four_at_a_time() {
  uint32_t seed = 0;
  int listed = 0;
  int k = 0;
  for (; k + 4 <= kDraws; k += 4) {
    uint32_t states[4];
    for (int j = 0; j < 4; ++j) {
      states[j] = seed * kAhead.steps[j].multiplier + kAhead.steps[j].increment;
    }
    for (uint32_t state : states) listed += state < kBelowOnePercent;
    seed = states[3];
  }
  for (; k < kDraws; ++k) {
    seed = seed * kMultiplier + kIncrement;
    listed += seed < kBelowOnePercent;
  }
  return listed;
}

using Lanes = uint32_t __attribute__((vector_size(16)));
using SignedLanes = int32_t __attribute__((vector_size(16)));

int sixteen_at_a_time() {
  // Adding 2^31 turns the unsigned comparison into a signed one, the vectors' own.
  constexpr uint32_t kFlip = 0x80000000u;
  Lanes multipliers[4];
  Lanes increments[4];
  for (int j = 0; j < kMostAhead; ++j) {
    multipliers[j / 4][j % 4] = kAhead.steps[j].multiplier;
    increments[j / 4][j % 4] = kAhead.steps[j].increment + kFlip;
  }
  const int32_t limit = static_cast<int32_t>(kBelowOnePercent - kFlip);
  uint32_t seed = 0;
  int listed = 0;
  int k = 0;
  for (; k + kMostAhead <= kDraws; k += kMostAhead) {
    Lanes from = {seed, seed, seed, seed};
    SignedLanes below = {};
    for (int j = 0; j < 4; ++j) {
      Lanes states = multipliers[j] * from + increments[j];
      below += reinterpret_cast<SignedLanes>(states) < limit;  // -1 in each lane below
      if (j == 3) seed = states[3] - kFlip;
    }
    listed -= below[0] + below[1] + below[2] + below[3];
  }
  for (; k < kDraws; ++k) {
    seed = seed * kMultiplier + kIncrement;
    listed += seed < kBelowOnePercent;
  }
  return listed;
}

double median_ms(int rounds, int (*draws)(), bool* agrees) {
  double times[1001];
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    int listed = draws();
    auto stop = std::chrono::steady_clock::now();
    times[round] = std::chrono::duration<double, std::milli>(stop - start).count();
    *agrees = *agrees && listed == kListedInTest7;
  }
  std::sort(times, times + rounds);
  return times[rounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  if (rounds < 1 || rounds > 1001 || argc > 2) {
    std::fprintf(stderr, "usage: draw_floor [ROUNDS from 1 to 1001]\n");
    return 2;
  }
  struct Way {
    const char* name;
    int (*draws)();
  } ways[] = {{"one after another", one_after_another},
              {"four at a time", four_at_a_time},
              {"sixteen at a time, in vectors", sixteen_at_a_time}};
  bool agrees = true;
  std::printf("%d draws, median of %d rounds:\n", kDraws, rounds);
  for (const Way& way : ways) {
    std::printf("  %-30s %.3f ms\n", way.name, median_ms(rounds, way.draws, &agrees));
  }
  std::printf("draws below 1 in 100: %s\n", agrees ? "9985 in every way" : "DIFFER");
  return agrees ? 0 : 1;
}

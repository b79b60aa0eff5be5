// The seeded random source from which every random choice is drawn: a 32-bit linear
// congruential generator read from its high bits.
#pragma once

#include <cstdint>

namespace frame {

// The linear congruential generator from which every random choice is drawn: a step takes
// the seed s to s * kMultiplier + kIncrement, in unsigned 32-bit arithmetic, which wraps modulo
// 2^32, the generator's modulus.
struct RandomSource {
  static constexpr uint32_t kMultiplier = 134775813u;
  static constexpr uint32_t kIncrement = 1u;
  uint32_t seed = 0;
};

extern RandomSource random_source;

namespace detail {
// The value in 0..bound - 1 (0 when bound is 0) that a state gives, from its high bits: the
// 48-bit product is needed whole, and its top 16 bits are the result.
inline uint16_t scaled(uint32_t state, uint16_t bound) {
  return static_cast<uint16_t>((static_cast<uint64_t>(state) * bound) >> 32);
}
}  // namespace detail

// Advances the seed of source one step and gives the value of the new state below bound.
// Inline for bench/draw_floor, the floor of the draws, whose 995,006 draws one after another
// take 1.19 ms so and 1.62 ms out of line; the generators draw through a LocalSource.
inline uint16_t below(RandomSource& source, uint16_t bound) {
  source.seed = source.seed * RandomSource::kMultiplier + RandomSource::kIncrement;
  return detail::scaled(source.seed, bound);
}

// A draw from the program-wide source.
inline uint16_t below(uint16_t bound) { return below(random_source, bound); }

// A local copy of the program-wide source, kept in registers by a loop that draws thousands of
// times, and copied back when the loop is done; nothing else may draw meanwhile. Each state is
// made from the one four draws back, so that a draw does not wait for the one before: zumbuild
// 7 ran at 1.895 of its floor with one state, 1.758 with two, 1.694 with four.
class LocalSource {
 public:
  LocalSource() : seed_(random_source.seed) {
    uint32_t state = seed_;
    for (uint32_t& next : ahead_) next = state = step(state, steps(1));
  }
  ~LocalSource() { random_source.seed = seed_; }
  LocalSource(const LocalSource&) = delete;
  LocalSource& operator=(const LocalSource&) = delete;

  uint16_t below(uint16_t bound) {
    seed_ = ahead_[0];
    for (int k = 0; k + 1 < kAhead; ++k) ahead_[k] = ahead_[k + 1];
    ahead_[kAhead - 1] = step(seed_, steps(kAhead));
    return detail::scaled(seed_, bound);
  }

 private:
  static constexpr int kAhead = 4;
  // The state k steps on from s is s * multiplier + increment, modulo 2^32.
  struct Steps {
    uint32_t multiplier;
    uint32_t increment;
  };
  static constexpr Steps steps(int k) {
    Steps ahead = {1, 0};
    for (int step = 0; step < k; ++step) {
      ahead = {ahead.multiplier * RandomSource::kMultiplier,
               ahead.increment * RandomSource::kMultiplier + RandomSource::kIncrement};
    }
    return ahead;
  }
  static constexpr uint32_t step(uint32_t state, Steps by) {
    return state * by.multiplier + by.increment;
  }

  uint32_t seed_;            // the state of the last draw
  uint32_t ahead_[kAhead];  // the states of the draws to come
};

}  // namespace frame

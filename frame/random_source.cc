// The seeded random source: a 32-bit linear congruential generator read from its high bits.
#include "frame/frame.h"

namespace frame {

RandomSource random_source;

uint16_t below(uint16_t bound) {
  // Unsigned 32-bit arithmetic wraps modulo 2^32, which is the generator's modulus.
  random_source.seed = random_source.seed * 134775813u + 1u;
  // The 48-bit product is needed whole: its top 16 bits are the result.
  return static_cast<uint16_t>((static_cast<uint64_t>(random_source.seed) * bound) >> 32);
}

}  // namespace frame

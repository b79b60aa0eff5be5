// The seeded random source: a 32-bit linear congruential generator read from its high bits.
// Its draws, below and those of a LocalSource, are inline in random_source.h.
#include "frame/random_source.h"

namespace frame {

RandomSource random_source;

}  // namespace frame

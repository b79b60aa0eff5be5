// The seeded random source: a 32-bit linear congruential generator read from its high bits.
// Its one draw, below, is inline in frame.h.
#include "frame/frame.h"

namespace frame {

RandomSource random_source;

}  // namespace frame

// The fixed relations of zumbuild's arithmetic tests.
#include "pairs/pairs.h"

namespace pairs {

bool divides(uint16_t first, uint16_t second) { return second % first == 0; }

bool collatz_step(uint16_t first, uint16_t second) {
  // Products are taken modulo 65536, as the vertex numbers are 16-bit.
  return first == static_cast<uint16_t>(2 * second) ||
         (first % 2 == 1 && second == static_cast<uint16_t>(3 * first + 1));
}

bool bit_subset(uint16_t first, uint16_t second) { return (first | second) == second; }

}  // namespace pairs

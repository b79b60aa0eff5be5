// The check sites of vosbuild's writers, which the failure line names, in one table that
// tree/profile.h proves different from each other and from the frame's.
#pragma once

#include <cstdint>

namespace tree {

struct Sites {
  // The random tree: a "0", a "1" or a "2" at a drawn position; the closing "0".
  uint16_t zero = 0x0401;
  uint16_t one = 0x0402;
  uint16_t two = 0x0403;
  uint16_t closing_zero = 0x0404;
  // The comb: a tooth "20"; the closing "0".
  uint16_t comb_tooth = 0x0411;
  uint16_t comb_end = 0x0412;
  // The chain: a link "1"; the closing "0".
  uint16_t chain_link = 0x0421;
  uint16_t chain_end = 0x0422;
};
inline constexpr Sites kSites;

}  // namespace tree

// The check sites of vosbuild's writers, which the failure line names, in one table that
// tree/vosbuild.cc proves different from each other and from the frame's.
#pragma once

#include <cstdint>

namespace tree::site {

// The random tree: a "0", a "1" or a "2" at a drawn position; the closing "0".
inline constexpr uint16_t kZero = 0x0401;
inline constexpr uint16_t kOne = 0x0402;
inline constexpr uint16_t kTwo = 0x0403;
inline constexpr uint16_t kClosingZero = 0x0404;
// The comb: a tooth "20"; the closing "0".
inline constexpr uint16_t kCombTooth = 0x0411;
inline constexpr uint16_t kCombEnd = 0x0412;
// The chain: a link "1"; the closing "0".
inline constexpr uint16_t kChainLink = 0x0421;
inline constexpr uint16_t kChainEnd = 0x0422;

inline constexpr uint16_t kTree[] = {kZero,      kOne,     kTwo,       kClosingZero,
                                     kCombTooth, kCombEnd, kChainLink, kChainEnd};

}  // namespace tree::site

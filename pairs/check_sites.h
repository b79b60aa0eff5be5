// The check sites of zumbuild's pair list, one per statement.
#pragma once

#include <cstdint>

namespace pairs::site {

inline constexpr uint16_t kCreateScratch = 0x0301;
inline constexpr uint16_t kIsolatedPair = 0x0302;
inline constexpr uint16_t kIsolatedPairBack = 0x0303;
inline constexpr uint16_t kPair = 0x0304;
inline constexpr uint16_t kFinishScratch = 0x0305;
inline constexpr uint16_t kReopenScratch = 0x0306;
inline constexpr uint16_t kCountLine = 0x0307;
inline constexpr uint16_t kReadLine = 0x0308;
inline constexpr uint16_t kLineText = 0x0309;
inline constexpr uint16_t kLineEnd = 0x030A;
inline constexpr uint16_t kRemoveScratch = 0x030B;
inline constexpr uint16_t kCloseScratch = 0x030C;

inline constexpr uint16_t kPairs[] = {
    kCreateScratch, kIsolatedPair, kIsolatedPairBack, kPair,     kFinishScratch, kReopenScratch,
    kCountLine,     kReadLine,     kLineText,         kLineEnd, kRemoveScratch, kCloseScratch};

}  // namespace pairs::site

// The check sites of the frame, and the compile-time proof that a program's sites are all
// different, so that a failure line always tells where the run stopped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace frame::site {

inline constexpr uint16_t kUsageMessage = 0x0101;
inline constexpr uint16_t kRangeMessage = 0x0102;
inline constexpr uint16_t kCreateTestFile = 0x0103;
inline constexpr uint16_t kCloseTestFile = 0x0104;

inline constexpr uint16_t kFrame[] = {kUsageMessage, kRangeMessage, kCreateTestFile,
                                      kCloseTestFile};

// True when no number appears twice in all the tables together.
constexpr bool all_different(std::initializer_list<std::span<const uint16_t>> tables) {
  for (auto first = tables.begin(); first != tables.end(); ++first) {
    for (size_t i = 0; i < first->size(); ++i) {
      for (auto second = first; second != tables.end(); ++second) {
        for (size_t j = second == first ? i + 1 : 0; j < second->size(); ++j) {
          if ((*first)[i] == (*second)[j]) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace frame::site

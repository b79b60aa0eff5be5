// The check sites of the frame, which the failure line names, and the compile-time proof that
// a program's sites are all different, so that a failure line always tells where the run
// stopped.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace frame {

// Each folder's sites are the members of one struct like this one, all uint16_t: the proof
// reads the struct whole, so a site cannot be left out of it.
struct Sites {
  uint16_t usage_message = 0x0101;
  uint16_t range_message = 0x0102;
  uint16_t create_test_file = 0x0103;
  uint16_t close_test_file = 0x0104;
};
inline constexpr Sites kSites;

// True when no number appears twice among all the sites of the tables together.
template <typename... Tables>
constexpr bool all_different(const Tables&... tables) {
  static_assert(((sizeof(Tables) % sizeof(uint16_t) == 0) && ...));
  constexpr size_t kCount = (sizeof(Tables) + ...) / sizeof(uint16_t);
  std::array<uint16_t, kCount> numbers = {};
  size_t filled = 0;
  auto add = [&](const auto& table) {
    const auto sites = std::bit_cast<std::array<uint16_t, sizeof table / sizeof(uint16_t)>>(table);
    for (uint16_t site : sites) numbers[filled++] = site;
  };
  (add(tables), ...);
  for (size_t i = 0; i < kCount; ++i) {
    for (size_t j = i + 1; j < kCount; ++j) {
      if (numbers[i] == numbers[j]) return false;
    }
  }
  return true;
}

}  // namespace frame

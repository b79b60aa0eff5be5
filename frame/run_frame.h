// What makes one program out of the frame: its profile, with the accepted test numbers and the
// generator call of each, and the run that the profile drives.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace frame {

struct TestRange {
  int32_t first;
  int32_t last;
};

// One test of a program: its number and the generator call, with its fixed arguments.
struct DispatchEntry {
  int16_t test;
  void (*run)();
};

struct GeneratorProfile {
  std::string_view task_code;
  std::string_view usage_message;
  std::string_view range_message;
  std::span<const TestRange> accepted;
  std::span<const DispatchEntry> dispatch;
};

bool is_accepted(const GeneratorProfile& profile, int32_t value);

// True when every accepted number has exactly one dispatch entry and no other number has one;
// each program checks its own profile with it at compile time.
constexpr bool dispatch_covers_accepted(std::span<const TestRange> accepted,
                                        std::span<const DispatchEntry> dispatch) {
  int64_t accepted_count = 0;
  for (const TestRange& range : accepted) accepted_count += range.last - range.first + 1;
  if (accepted_count != static_cast<int64_t>(dispatch.size())) return false;
  for (size_t i = 0; i < dispatch.size(); ++i) {
    bool inside = false;
    for (const TestRange& range : accepted) {
      inside = inside || (range.first <= dispatch[i].test && dispatch[i].test <= range.last);
    }
    if (!inside) return false;
    for (size_t j = 0; j < i; ++j) {
      if (dispatch[j].test == dispatch[i].test) return false;
    }
  }
  return true;
}

// The whole run of a program: never returns, ends the process with its exit code.
[[noreturn]] void run_frame(const GeneratorProfile& profile, int argc, char** argv);

}  // namespace frame

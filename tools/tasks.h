// The three tasks in test order: the one table of them. The other lists of the tasks (the
// generators' profiles, the manifest built into testset and the list in its CMake file) are
// checked against it at compile time. Standard C++ only: it is part of the validator a judge
// builds.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "layout.h"

namespace tasks {

struct Task {
  const char* code;     // jat: the start of each file name, and the name of the task's package
  const char* program;  // jatbuild: the generator that writes the task's files
  layout::Task layout;  // the layout its files have
  // zumbuild builds its file through tmp.tmp in the current folder, so its runs in one folder go
  // one after another.
  bool shares_scratch;
};

inline constexpr Task kTasks[] = {
    {"jat", "jatbuild", layout::Task::kGrid, false},
    {"zum", "zumbuild", layout::Task::kPairs, true},
    {"vos", "vosbuild", layout::Task::kTree, false},
};
inline constexpr size_t kCount = std::size(kTasks);

// The index of the task whose code is code; kCount when there is none.
constexpr size_t index_of(std::string_view code) {
  size_t index = 0;
  while (index < kCount && code != kTasks[index].code) ++index;
  return index;
}

// Each layout belongs to the task at its own place in the table, so a layout names its task.
constexpr bool layouts_in_order() {
  for (size_t i = 0; i < kCount; ++i) {
    if (static_cast<size_t>(kTasks[i].layout) != i) return false;
  }
  return true;
}
static_assert(layouts_in_order(),
              "the layouts of tasks::kTasks are not in the order of layout::Task");

}  // namespace tasks

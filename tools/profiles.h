// The generators' profiles in the order of the table of the tasks, each with its task's code and
// its program's name in its usage message. Checked in every build (tools/profiles_check.cc, with
// or without the tests); the fault tests' fault_run runs the generators through it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "frame/run_frame.h"
#include "grid/profile.h"
#include "pairs/profile.h"
#include "tools/tasks.h"
#include "tree/profile.h"

namespace profiles {

inline constexpr const frame::GeneratorProfile* kProfiles[] = {&grid::kProfile, &pairs::kProfile,
                                                               &tree::kProfile};

constexpr bool in_task_order() {
  if (std::size(kProfiles) != tasks::kCount) return false;
  for (size_t i = 0; i < tasks::kCount; ++i) {
    if (kProfiles[i]->task_code != tasks::kTasks[i].code ||
        kProfiles[i]->usage_message.find(tasks::kTasks[i].program) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}
static_assert(in_task_order(), "the profiles of tools/profiles.h do not follow tools/tasks.h");

}  // namespace profiles

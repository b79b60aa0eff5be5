// The test set as the manifest tests/testdata.sha256 pins it, built into testset: for each of
// the files, the task, the test number, the name and the SHA-256 of its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tools/layout.h"

namespace manifest {

struct Task {
  const char* code;     // jat, zum, vos: the start of each file name and the package's name
  const char* program;  // the generator that writes the task's files
  layout::Task layout;
  // zumbuild builds its file through tmp.tmp in the current folder: its runs in one folder go
  // one after another.
  bool one_at_a_time;
};

inline constexpr Task kTasks[] = {
    {"jat", "jatbuild", layout::Task::kGrid, false},
    {"zum", "zumbuild", layout::Task::kPairs, true},
    {"vos", "vosbuild", layout::Task::kTree, false},
};
inline constexpr size_t kTaskCount = std::size(kTasks);

struct Entry {
  uint8_t task;  // index into kTasks
  uint32_t test;
  const char* name;    // jat1.in
  const char* sha256;  // 64 lower-case hexadecimal digits
};

// Every file of the set in test order: the tasks as in kTasks, each by its test numbers.
std::span<const Entry> entries();

// The entry of a file name; nullptr when the set has no such file.
const Entry* find(std::string_view name);

// The place of the entry in test order within its task, from 0.
size_t rank_in_task(const Entry& entry);

}  // namespace manifest

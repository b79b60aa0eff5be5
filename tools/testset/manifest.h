// The test set as the manifest tests/testdata.sha256 pins it, built into testset: for each of
// the files, the task, the test number, the name and the SHA-256 of its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tools/tasks.h"

namespace manifest {

struct Entry {
  uint8_t task;  // index into tasks::kTasks
  uint32_t test;
  const char* name;    // jat1.in
  const char* sha256;  // 64 lower-case hexadecimal digits
};

// No file of the set is longer: zum11.in has this many bytes. A file that runs past it is
// named as differing there without being read further.
inline constexpr uint64_t kLongestFile = 8690376;

// Every file of the set in test order: the tasks as in tasks::kTasks, each by its test numbers.
std::span<const Entry> entries();

// The entry of a file name; nullptr when the set has no such file.
const Entry* find(std::string_view name);

// The entry of a task's test by its number, as the task's program takes it; nullptr when the
// task has no such test.
const Entry* find(size_t task, uint32_t test);

// The place of the entry in test order within its task, from 0.
size_t rank_in_task(const Entry& entry);

// How many tests the task has.
size_t test_count(size_t task);

}  // namespace manifest

// The table of the set, generated from tests/testdata.sha256 when the build is configured, and
// checked here at compile time against the table of the tasks: the order that packing relies
// on, and the task list of the CMake file that generated it.
#include "tools/testset/manifest.h"

namespace manifest {
namespace {

// The task of a row by its code, as the CMake file writes it; kCount (which the check below
// refuses) when tools/tasks.h has no such task.
constexpr uint8_t task_named(std::string_view code) {
  return static_cast<uint8_t>(tasks::index_of(code));
}

constexpr Entry kEntries[] = {
#include "tools/testset/manifest_table.inc"
};

constexpr bool equal(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

constexpr bool starts_with(const char* text, const char* start) {
  for (; *start != '\0'; ++text, ++start) {
    if (*text != *start) return false;
  }
  return true;
}

// Tasks in the order of tasks::kTasks and each with a test, numbers rising within each, every
// name its task's code and unique: the test order.
constexpr bool in_test_order() {
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const Entry& entry = kEntries[i];
    if (entry.task >= tasks::kCount || !starts_with(entry.name, tasks::kTasks[entry.task].code)) {
      return false;
    }
    if (i == 0 ? entry.task != 0
               : !(kEntries[i - 1].task == entry.task ? kEntries[i - 1].test < entry.test
                                                      : kEntries[i - 1].task + 1 == entry.task)) {
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (equal(entry.name, kEntries[j].name)) return false;
    }
  }
  return std::size(kEntries) > 0 && kEntries[std::size(kEntries) - 1].task + 1 == tasks::kCount;
}
static_assert(in_test_order(), "the manifest table is not in the test order of tasks::kTasks");

}  // namespace

std::span<const Entry> entries() {
  return kEntries;
}

const Entry* find(std::string_view name) {
  for (const Entry& entry : kEntries) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

const Entry* find(size_t task, uint32_t test) {
  for (const Entry& entry : kEntries) {
    if (entry.task == task && entry.test == test) return &entry;
  }
  return nullptr;
}

size_t rank_in_task(const Entry& entry) {
  size_t rank = 0;
  for (const Entry& other : kEntries) {
    if (&other == &entry) break;
    if (other.task == entry.task) ++rank;
  }
  return rank;
}

size_t test_count(size_t task) {
  size_t count = 0;
  for (const Entry& entry : kEntries) count += entry.task == task ? 1 : 0;
  return count;
}

}  // namespace manifest

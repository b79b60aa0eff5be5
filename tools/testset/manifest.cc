// The table of the set, generated from tests/testdata.sha256 when the build is configured, and
// checked here at compile time for the order that packing relies on.
#include "tools/testset/manifest.h"

namespace manifest {
namespace {

constexpr Entry kEntries[] = {
#include "tools/testset/manifest_table.inc"
};

constexpr bool equal(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Tasks in the order of kTasks, numbers rising within each, names unique: the test order.
constexpr bool in_test_order() {
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    if (kEntries[i].task >= kTaskCount) return false;
    if (i > 0) {
      const Entry& before = kEntries[i - 1];
      bool ordered = before.task < kEntries[i].task ||
                     (before.task == kEntries[i].task && before.test < kEntries[i].test);
      if (!ordered) return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (equal(kEntries[i].name, kEntries[j].name)) return false;
    }
  }
  return true;
}
static_assert(in_test_order(), "the manifest table is not in test order");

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

size_t rank_in_task(const Entry& entry) {
  size_t rank = 0;
  for (const Entry& other : kEntries) {
    if (&other == &entry) break;
    if (other.task == entry.task) ++rank;
  }
  return rank;
}

}  // namespace manifest

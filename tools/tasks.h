// The three tasks in test order: the one table of them. The build reads the rows when it is
// configured (cmake/tasks.cmake), for its programs, man pages, install and the list of the
// scripts; the generators' profiles, the manifest built into testset and the tools' texts are
// checked against it at compile time. Standard C++ only: it is part of the validator a judge
// builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "layout.h"

namespace tasks {

struct Task {
  const char* code;     // jat: the start of each file name, and the name of the task's package
  const char* program;  // jatbuild: the generator that writes the task's files
  const char* folder;   // grid: the source folder of the generator, which the build adds
  layout::Task layout;  // the layout its files have
  // zumbuild builds its file through its scratch file in the current folder (pairs::kScratchName),
  // so its runs in one folder go one after another.
  bool shares_scratch;
};

inline constexpr Task kTasks[] = {
    {"jat", "jatbuild", "grid", layout::Task::kGrid, false},
    {"zum", "zumbuild", "pairs", layout::Task::kPairs, true},
    {"vos", "vosbuild", "tree", layout::Task::kTree, false},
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

// A task is known by the first three letters of a file's name (layout::task_of_code), so each
// code is three lower-case letters, and no two tasks share a code or a program.
constexpr bool codes_and_programs_distinct() {
  for (size_t i = 0; i < kCount; ++i) {
    std::string_view code = kTasks[i].code;
    if (code.size() != 3) return false;
    for (char letter : code) {
      if (letter < 'a' || letter > 'z') return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (code == kTasks[j].code || std::string_view(kTasks[i].program) == kTasks[j].program) {
        return false;
      }
    }
  }
  return true;
}
static_assert(codes_and_programs_distinct(),
              "a code of tasks::kTasks is not three lower-case letters, or two tasks share one");

// The codes or the programs of the tasks joined into one line of text at compile time, for the
// texts of the tools: "jat|zum|vos", "jat, zum or vos", "jatbuild, zumbuild and vosbuild".
enum class Field : uint8_t { kCode, kProgram };

inline constexpr size_t kLongestJoint = 5;  // " and "

constexpr size_t text_capacity() {
  size_t capacity = 1;
  for (const Task& task : kTasks) {
    capacity += std::string_view(task.code).size() + std::string_view(task.program).size();
    capacity += kLongestJoint;
  }
  return capacity;
}

struct Text {
  char chars[text_capacity()] = {};
  size_t length = 0;
  constexpr std::string_view view() const { return {chars, length}; }
};

// between goes between two names, last before the last one; neither is longer than kLongestJoint.
constexpr Text joined(Field field, std::string_view between, std::string_view last) {
  Text text;
  for (size_t i = 0; i < kCount; ++i) {
    std::string_view joint = i == 0 ? "" : i + 1 == kCount ? last : between;
    std::string_view name = field == Field::kCode ? kTasks[i].code : kTasks[i].program;
    for (std::string_view part : {joint, name}) {
      for (char c : part) text.chars[text.length++] = c;
    }
  }
  return text;
}

inline constexpr Text kCodeAlternatives = joined(Field::kCode, "|", "|");  // jat|zum|vos
inline constexpr Text kCodeChoice = joined(Field::kCode, ", ", " or ");     // jat, zum or vos
inline constexpr Text kCodeList = joined(Field::kCode, ", ", ", ");         // jat, zum, vos
inline constexpr Text kProgramList = joined(Field::kProgram, ", ", " and ");  // jatbuild, ...

// True when text holds list: a text written out by hand is checked with it at compile time, so
// that a task added to the table fails the build until the text names it.
constexpr bool names_the_tasks(std::string_view text, const Text& list) {
  return text.find(list.view()) != std::string_view::npos;
}

}  // namespace tasks

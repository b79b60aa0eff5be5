// Where each file of a package goes in the three judges' layouts, and the files a package needs
// beside the tests: the names are made here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/testset/manifest.h"

namespace formats {

enum class Format : uint8_t {
  kIcpc,      // OUT/TASK/: data/secret/, input_validators/, problem.yaml
  kDomjudge,  // OUT/TASK.zip of data/secret/, to add to a problem that is set up
  kCms,       // OUT/TASK/: input/, output/, task.yaml
};

// The format of a name on the command line; false when there is none.
bool parse(std::string_view name, Format* format);
const char* name(Format format);

// What a file of a test is.
enum class Role : uint8_t { kInput, kAnswer, kPicture };

// The path of a test's file relative to OUT; for a zip, its name inside the zip.
std::string test_path(Format format, const manifest::Entry& entry, Role role);

// The zip of a task's tests, relative to OUT, for domjudge.
std::string zip_path(const tasks::Task& task);

// The folder of a task's input validator, relative to OUT, for icpc.
std::string validator_dir(const tasks::Task& task);

// The description of the problem, which the package needs and the setter may have written:
// problem.yaml or task.yaml relative to OUT, and what pack writes there when there is none.
// Empty for domjudge, whose problem is set up before.
std::string description_path(Format format, const tasks::Task& task);
std::string description(Format format, const tasks::Task& task, size_t test_count, bool lf);

// The record of what pack wrote into OUT for a format, relative to OUT.
std::string record_path(Format format);

// True when path (relative to OUT) is a name that pack makes for the format: only such names
// in a record are ever replaced or removed.
bool is_own_path(Format format, std::string_view path);

}  // namespace formats

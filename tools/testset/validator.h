// The input validator of a package: testcheck's own sources, built into testset, with the
// build and run scripts by which a judge compiles and runs them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tools/layout.h"
#include "tools/tasks.h"

namespace validator {

struct Source {
  const char* path;  // the bare name, by which the sources include each other
  const unsigned char* bytes;
  size_t size;
};

// The sources of testcheck, as they were when testset was built.
std::span<const Source> sources();

struct File {
  std::string path;  // relative to the validator's folder
  std::string bytes;
  bool executable = false;
};

// The files of the validator of a task: build, run and the sources. run accepts the files in the
// form of line_ends and only in that form.
std::vector<File> files(const tasks::Task& task, layout::LineEnds line_ends);

}  // namespace validator

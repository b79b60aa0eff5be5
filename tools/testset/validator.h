// The input validator of a package: testcheck's own sources, built into testset, with the
// build and run scripts by which a judge compiles and runs them.
#pragma once

#include <cstddef>
#include <span>

namespace validator {

struct Source {
  const char* path;  // relative to the source tree, as the sources include each other
  const unsigned char* bytes;
  size_t size;
};

// The sources of testcheck, as they were when testset was built.
std::span<const Source> sources();

}  // namespace validator

// The validator folder of a package: the judge runs build in a copy of it, which compiles
// testcheck from its own sources with nothing but a C++ compiler, and then runs run on each
// input as `run < input`, which gives 42 for a valid file and 43 for an invalid one.
#include "tools/testset/validator.h"

namespace validator {
namespace {

bool is_source(const std::string& path) {
  return std::string_view(path).ends_with(".cc");
}

}  // namespace

std::vector<File> files(const tasks::Task& task, layout::LineEnds line_ends) {
  std::vector<File> made;
  std::string compiled;
  for (const Source& source : sources()) {
    made.push_back({source.path,
                    std::string(reinterpret_cast<const char*>(source.bytes), source.size), false});
    if (is_source(source.path)) compiled += std::string(" ") + source.path;
  }
  made.push_back({"build",
                  "#!/bin/sh\n"
                  "# Builds testcheck, the input validator, from its own sources: standard C++\n"
                  "# only. The judge runs this in a copy of the folder, with c++ on the PATH\n"
                  "# and no other program promised, so the shell finds its own folder itself.\n"
                  "set -e\n"
                  "case $0 in */*) cd \"${0%/*}\" ;; esac\n"
                  "${CXX:-c++} -std=c++20 -O2" +
                      compiled + " -o testcheck\n",
                  true});
  made.push_back({"run",
                  std::string("#!/bin/sh\n"
                              "# The input validator: the test on standard input, exit 42 when "
                              "it is valid,\n# 43 when it is not, and why on standard error.\n"
                              "case $0 in */*) here=${0%/*} ;; *) here=. ;; esac\n"
                              "exec \"$here/testcheck\" --judge --task ") +
                      task.code + (line_ends == layout::LineEnds::kLf ? " --lf" : "") + " -\n",
                  true});
  return made;
}

}  // namespace validator

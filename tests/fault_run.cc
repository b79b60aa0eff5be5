// fault_run: the three generators behind one entry point, built on the system calls of the
// fault seam, for the fault tests.
//
//   fault_run TASK PLAN [ARGUMENT...]
//
// runs jatbuild, zumbuild or vosbuild (TASK jat, zum or vos) with the arguments, the plan of
// faults in place (tests/fault_seam.h; "-" for none). With FAULT_SEAM_LOG set, every call the
// run makes is written into the file it names. Built twice: with the programs' file layer, and
// with the plain reference layer that the differential test holds it against.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/run_frame.h"
#include "tests/fault_seam.h"
#include "tools/profiles.h"
#include "tools/tasks.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fault_run %s PLAN [ARGUMENT...]\n",
                 tasks::kCodeAlternatives.chars);
    return 120;
  }
  size_t task = tasks::index_of(argv[1]);
  const frame::GeneratorProfile* profile =
      task < tasks::kCount ? profiles::kProfiles[task] : nullptr;
  const std::string wrong = fault_seam::set_plan(argv[2]);
  if (profile == nullptr || !wrong.empty()) {
    std::fprintf(stderr, "fault_run: %s\n", profile == nullptr ? "unknown task" : wrong.c_str());
    return 120;
  }
  if (const char* log = std::getenv("FAULT_SEAM_LOG")) fault_seam::log_calls_to(log);
  // The program's own name, then its arguments.
  argv[2] = argv[0];
  frame::run_frame(*profile, argc - 2, argv + 2);
}

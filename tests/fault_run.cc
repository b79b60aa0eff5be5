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
#include "grid/profile.h"
#include "pairs/profile.h"
#include "tests/fault_seam.h"
#include "tree/profile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: fault_run jat|zum|vos PLAN [ARGUMENT...]\n", stderr);
    return 120;
  }
  const std::string task = argv[1];
  const frame::GeneratorProfile* profile = task == "jat"   ? &grid::kProfile
                                           : task == "zum" ? &pairs::kProfile
                                           : task == "vos" ? &tree::kProfile
                                                           : nullptr;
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

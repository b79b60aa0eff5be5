// What the frame asks of each file of a run when it is created, and why: the platform layer
// carries the rules out and decides none of them. The file layer, the reference layer of the
// tests and the benchmark's floor all create their files by these.
#pragma once

#include "frame/platform.h"

namespace frame {

// The test file is only written, and may be another user's, as a shell's redirection would
// write it: it is the run's output, for whoever asked for it.
inline constexpr platform::FileRules kTestFileRules = {.read_back = false, .owner_only = false};
// The scratch file is read back into the test file, so it is opened for reading too, and it is
// its owner's alone: another user who could open it might change it between the two passes or
// read it meanwhile, so one of another user is refused and the run's own is made 0600.
inline constexpr platform::FileRules kScratchFileRules = {.read_back = true, .owner_only = true};

}  // namespace frame

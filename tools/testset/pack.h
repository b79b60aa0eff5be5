// testset pack: the set written afresh and proved in a private folder, then laid out in OUT for
// a judge, one package per task, without spoiling what else OUT holds.
#pragma once

#include "tools/testset/command_line.h"

namespace pack {

// Runs the pack command; gives testset's exit code.
int run(const command_line::Options& options);

}  // namespace pack

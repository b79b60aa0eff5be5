#include "tools/testset/pack.h"

namespace pack {

int run(const command_line::Options&) {
  return 2;
}

}  // namespace pack

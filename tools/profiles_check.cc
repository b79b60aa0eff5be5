// Compiled in every build, tests or not, so that the profiles are always held against the table
// of the tasks: the check is the static_assert of the header.
#include "tools/profiles.h"

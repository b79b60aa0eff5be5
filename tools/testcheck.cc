// testcheck: checks test files of the three tasks against their exact layout and prints one
// line per file, a summary of what is in it or the first fault with its line and column; with
// --judge it is a judge's input validator. Standard C++ only, so that the same source builds on
// every system the generators run on, and in a judge's package.
#include "front_end.h"

#ifdef __MINGW32__
// Windows shells hand wildcards over unexpanded; the C runtime expands them when asked, so
// that "testcheck *.in" means the same as in a Unix shell.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv) {
  front_end::Options options;
  int exit_code = front_end::parse(front_end::Tool::kCheck, argc, argv, &options);
  if (exit_code != front_end::kGoOn) return exit_code;
  return front_end::finish(options, front_end::check_files(options, nullptr));
}

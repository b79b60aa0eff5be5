// jatbuild: writes test N of the grid task to jatN.in.
#include "frame/run_frame.h"
#include "grid/profile.h"

int main(int argc, char** argv) { frame::run_frame(grid::kProfile, argc, argv); }

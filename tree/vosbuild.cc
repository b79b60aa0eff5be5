// vosbuild: writes test N of the tree-string task to vosN.in.
#include "frame/run_frame.h"
#include "tree/profile.h"

int main(int argc, char** argv) { frame::run_frame(tree::kProfile, argc, argv); }

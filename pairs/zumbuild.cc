// zumbuild: writes test N of the pair-list task to zumN.in.
#include "frame/run_frame.h"
#include "pairs/profile.h"

int main(int argc, char** argv) { frame::run_frame(pairs::kProfile, argc, argv); }

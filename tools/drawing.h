// The pictures of testview, drawn from what the check of a test file hands on as it reads it,
// into tables of fixed size and then the one picture of fixed size.
#pragma once

#include <cstdint>

#include "tools/layout.h"
#include "tools/picture.h"

namespace drawing {

// Past these a drawing sums up: a grid side is shown in at most kMaxCells cells, a pair matrix
// in at most kMaxCells cells a side, and a larger tree by its depth along the preorder.
inline constexpr uint32_t kMaxCells = 1000;
inline constexpr uint32_t kMaxTreeNodes = 500;

// What the card says beside the picture: how to read it.
struct Key {
  char text[240] = {};
  bool colour_scale = false;  // a grid: the card shows the colour scale from lowest to highest
  uint64_t lowest = 0;
  uint64_t highest = 0;
};

inline constexpr uint64_t kNodesUnknown = ~uint64_t{0};

// Starts the drawing of a file of task, which its check is to feed through the sink given
// back. tree_nodes is what a good tree string holds as its size tells before it is read, or
// kNodesUnknown: a tree of more than kMaxTreeNodes is drawn along that count.
layout::Sink& start(layout::Task task, uint64_t tree_nodes);

// Paints what the sink of start was fed, once its check found the file good; null when it
// cannot be drawn, with the reason in key->text.
picture::Picture* draw(Key* key);

// The colour of a grid value at position 0 (lowest) to 255 (highest) of the scale.
picture::Colour scale_colour(uint32_t position);

}  // namespace drawing

// The pictures of testview: a test file whose layout holds, read once more as a stream, drawn
// into the one picture of fixed size.
#pragma once

#include <cstdint>
#include <cstdio>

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

// Draws the file, whose layout for task was checked, from its start; size is its length in
// bytes. A file that changed since its check gives a picture of what it now holds.
picture::Picture& draw(std::FILE* file, layout::Task task, uint64_t size, Key* key);

// The colour of a grid value at position 0 (lowest) to 255 (highest) of the scale.
picture::Colour scale_colour(uint32_t position);

}  // namespace drawing

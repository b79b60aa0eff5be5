// The bitmap that testview draws a test file into: one palette byte per pixel in a table of
// fixed size, a few drawing routines, and its PNG encoded through libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picture {

// No picture is wider or taller than this; the drawings keep their sizes within it.
inline constexpr uint32_t kMaxSide = 1100;

struct Colour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  Colour palette[256] = {};
  uint32_t colours = 0;       // entries of the palette in use
  uint8_t* pixels = nullptr;  // width * height palette indices, row by row
};

// Starts a picture of the given size filled with palette entry 0; the palette is copied.
Picture& start(uint32_t width, uint32_t height, const Colour* palette, uint32_t colours);

// Sets one pixel; points outside the picture are left out, so callers may draw past edges.
void plot(Picture& picture, int64_t x, int64_t y, uint8_t colour);
// Fills the rectangle of width by height pixels whose top left corner is (x, y).
void fill(Picture& picture, int64_t x, int64_t y, int64_t width, int64_t height, uint8_t colour);
// The outline of that rectangle, thickness pixels wide, inside it.
void frame(Picture& picture, int64_t x, int64_t y, int64_t width, int64_t height, int64_t thickness,
           uint8_t colour);
// A straight line of single pixels from one end to the other, both ends included.
void line(Picture& picture, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour);
// A filled disc of the radius around (x, y).
void disc(Picture& picture, int64_t x, int64_t y, int64_t radius, uint8_t colour);

// The picture as the bytes of an 8-bit palette PNG, at most a few hundred kilobytes for the
// largest; on failure gives false and the reason in error.
bool encode_png(const Picture& picture, std::string* bytes, char* error, size_t error_size);

}  // namespace picture

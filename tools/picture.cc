// The one picture of testview and its PNG file. Every drawing fits in kMaxSide by kMaxSide
// palette bytes, so the memory stays the same whatever the size of the test file.
#include "tools/picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace picture {
namespace {

uint8_t pixel_table[kMaxSide * kMaxSide];
Picture the_picture;

// libpng reports its own failures here; the text is kept for the caller and the write given up.
struct Failure {
  std::jmp_buf jump;
  char text[160];
};

void on_error(png_structp png, png_const_charp message) {
  Failure* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", message);
  std::longjmp(failure->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Where libpng puts what it encodes: the end of the string.
void append(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

// Clips the span first..first+length to 0..limit; false when nothing of it is left.
bool clip(int64_t* first, int64_t* length, uint32_t limit) {
  if (*first < 0) {
    *length += *first;
    *first = 0;
  }
  if (*first + *length > limit) *length = limit - *first;
  return *length > 0;
}

}  // namespace

Picture& start(uint32_t width, uint32_t height, const Colour* palette, uint32_t colours) {
  if (width > kMaxSide) width = kMaxSide;
  if (height > kMaxSide) height = kMaxSide;
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  the_picture.width = width;
  the_picture.height = height;
  the_picture.colours = colours;
  std::memcpy(the_picture.palette, palette, colours * sizeof palette[0]);
  the_picture.pixels = pixel_table;
  std::memset(pixel_table, 0, size_t{width} * height);
  return the_picture;
}

void plot(Picture& picture, int64_t x, int64_t y, uint8_t colour) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  picture.pixels[static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)] = colour;
}

void fill(Picture& picture, int64_t x, int64_t y, int64_t width, int64_t height, uint8_t colour) {
  if (!clip(&x, &width, picture.width) || !clip(&y, &height, picture.height)) return;
  for (int64_t row = y; row < y + height; ++row) {
    std::memset(picture.pixels + static_cast<size_t>(row) * picture.width + x, colour,
                static_cast<size_t>(width));
  }
}

void frame(Picture& picture, int64_t x, int64_t y, int64_t width, int64_t height, int64_t thickness,
           uint8_t colour) {
  fill(picture, x, y, width, thickness, colour);
  fill(picture, x, y + height - thickness, width, thickness, colour);
  fill(picture, x, y, thickness, height, colour);
  fill(picture, x + width - thickness, y, thickness, height, colour);
}

void line(Picture& picture, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
  // Bresenham's walk, which steps along the longer axis one pixel at a time.
  int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  int64_t dy = y1 > y0 ? y0 - y1 : y1 - y0;
  int64_t step_x = x0 < x1 ? 1 : -1;
  int64_t step_y = y0 < y1 ? 1 : -1;
  int64_t error = dx + dy;
  for (;;) {
    plot(picture, x0, y0, colour);
    if (x0 == x1 && y0 == y1) return;
    int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += step_x;
    }
    if (twice <= dx) {
      error += dx;
      y0 += step_y;
    }
  }
}

void disc(Picture& picture, int64_t x, int64_t y, int64_t radius, uint8_t colour) {
  for (int64_t dy = -radius; dy <= radius; ++dy) {
    for (int64_t dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= radius * radius + radius) plot(picture, x + dx, y + dy, colour);
    }
  }
}

bool encode_png(const Picture& picture, std::string* bytes, char* error, size_t error_size) {
  bytes->clear();
  Failure failure;
  failure.text[0] = '\0';
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error, error_size, "libpng could not start");
    return false;
  }
  if (setjmp(failure.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(error, error_size, "%s", failure.text);
    return false;
  }
  png_set_write_fn(png, bytes, append, nullptr);
  // Unfiltered rows at level 3 draw the whole test set in half the time of libpng's defaults
  // (0.14 s against 0.26 s), for a third more bytes (750 KB against 550 KB).
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (uint32_t i = 0; i < picture.colours; ++i) {
    palette[i] = {picture.palette[i].red, picture.palette[i].green, picture.palette[i].blue};
  }
  png_set_PLTE(png, info, palette, static_cast<int>(picture.colours));
  png_write_info(png, info);
  for (uint32_t row = 0; row < picture.height; ++row) {
    png_write_row(png, picture.pixels + size_t{row} * picture.width);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace picture

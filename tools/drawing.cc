// The three drawings. The check of a file hands each value, pair or node to the sink here as
// it reads it; the sink keeps what the picture needs in tables of fixed size, and the picture is
// painted from them once the file is found good: a grid by its cells, a pair list as its
// adjacency matrix, a tree string as the tree or, when it is large, as its depth profile.
#include "tools/drawing.h"

#include <cstdio>
#include <cstring>

namespace drawing {
namespace {

using picture::Colour;
using picture::Picture;

uint64_t clamp(uint64_t value, uint64_t low, uint64_t high) {
  return value < low ? low : value > high ? high : value;
}

// Pixels per cell: a small grid or matrix is drawn large enough to read, a large one at one
// pixel per cell. 10 cells a side give 40 pixels each, 100 give 8.
uint32_t cell_size(uint64_t side) {
  return static_cast<uint32_t>(clamp(800 / (side == 0 ? 1 : side), 1, 40));
}

Colour mix(Colour from, Colour to, uint64_t part, uint64_t whole) {
  auto blend = [&](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a * (whole - part) + b * part + whole / 2) / whole);
  };
  return {blend(from.red, to.red), blend(from.green, to.green), blend(from.blue, to.blue)};
}

constexpr Colour kWhite = {255, 255, 255};
constexpr Colour kDark = {24, 28, 56};
constexpr Colour kRed = {214, 39, 40};

// ---- Grids ----------------------------------------------------------------------------------

// A perceptual scale from dark violet through blue and green to yellow, at ten evenly spaced
// control points; lightness rises steadily along it, so order reads off at a glance.
constexpr Colour kScale[] = {
    {68, 1, 84},    {72, 40, 120},  {62, 73, 137},  {49, 104, 142}, {38, 130, 142},
    {31, 158, 137}, {53, 183, 121}, {110, 206, 88}, {181, 222, 43}, {253, 231, 37},
};
constexpr uint32_t kScalePoints = sizeof kScale / sizeof kScale[0];

// Palette entry 0 is the white between large cells; 1 to 255 run along the scale.
constexpr uint8_t kGap = 0;
constexpr uint32_t kGridLevels = 255;

// What the check hands on, kept for the painting. One drawing at a time: files are drawn one
// after another.
struct Fed final : layout::Sink {
  void grid(uint32_t rows, uint32_t columns) override;
  void value(uint32_t value) override;
  void pair(uint32_t first, uint32_t second) override;
  void node(uint32_t children, uint64_t depth) override;

  layout::Task task = layout::Task::kGrid;
  // A grid: its size, the place of the next value, and the range of the values.
  uint64_t rows = 0;
  uint64_t cols = 0;
  uint64_t shown_rows = 1;
  uint64_t shown_cols = 1;
  uint64_t row = 0;
  uint64_t col = 0;
  uint64_t lowest = 0;
  uint64_t highest = 0;
  // A pair list: the highest vertex within the check's pair table.
  uint64_t vertices = 0;
  // A tree string: the nodes so far, and what its size told before it was read.
  uint64_t tree_nodes = kNodesUnknown;
  uint64_t nodes = 0;
  uint64_t height = 0;
  uint64_t profiled = 0;  // nodes in the depth profile; it stops at the first unknown depth
  uint64_t before = 0;    // the depth of the node before
};

Fed fed;

// Each stored cell holds the highest value of the cells of the file that fall into it, so
// that a single high value of a large grid still shows.
uint16_t cells[kMaxCells * kMaxCells];

void Fed::grid(uint32_t file_rows, uint32_t file_cols) {
  rows = file_rows;
  cols = file_cols;
  shown_rows = clamp(rows, 1, kMaxCells);
  shown_cols = clamp(cols, 1, kMaxCells);
  std::memset(cells, 0, shown_rows * shown_cols * sizeof cells[0]);
  lowest = ~uint64_t{0};
  highest = 0;
  row = 0;
  col = 0;
}

void Fed::value(uint32_t file_value) {
  if (row >= rows) return;
  uint64_t value = file_value > 65535 ? 65535 : file_value;
  uint16_t& cell = cells[row * shown_rows / rows * shown_cols + col * shown_cols / cols];
  if (value > cell) cell = static_cast<uint16_t>(value);
  if (value < lowest) lowest = value;
  if (value > highest) highest = value;
  if (++col == cols) {
    col = 0;
    ++row;
  }
}

void draw_grid(Key* key, Picture** out) {
  uint64_t lowest = fed.lowest;
  uint64_t highest = fed.highest;
  if (highest < lowest) lowest = highest;

  Colour palette[256];
  palette[kGap] = kWhite;
  for (uint32_t level = 0; level < kGridLevels; ++level) {
    palette[level + 1] = scale_colour(level * 255 / (kGridLevels - 1));
  }
  uint64_t shown_rows = fed.shown_rows;
  uint64_t shown_cols = fed.shown_cols;
  uint32_t size = cell_size(shown_rows > shown_cols ? shown_rows : shown_cols);
  Picture& grid = picture::start(static_cast<uint32_t>(shown_cols * size),
                                 static_cast<uint32_t>(shown_rows * size), palette, 256);
  // Large cells keep a line of white between them, so that equal neighbours still count.
  uint32_t inner = size >= 12 ? size - 1 : size;
  for (uint64_t r = 0; r < shown_rows; ++r) {
    for (uint64_t c = 0; c < shown_cols; ++c) {
      uint64_t cell = cells[r * shown_cols + c];
      if (cell < lowest) cell = lowest;
      uint64_t level = highest == lowest
                           ? kGridLevels - 1
                           : ((cell - lowest) * (kGridLevels - 1) * 2 + (highest - lowest)) /
                                 ((highest - lowest) * 2);
      picture::fill(grid, static_cast<int64_t>(c * size), static_cast<int64_t>(r * size), inner,
                    inner, static_cast<uint8_t>(level + 1));
    }
  }
  key->colour_scale = true;
  key->lowest = lowest;
  key->highest = highest;
  if (shown_rows == fed.rows && shown_cols == fed.cols) {
    std::snprintf(key->text, sizeof key->text, "one cell per value, %u px each", size);
  } else {
    std::snprintf(key->text, sizeof key->text,
                  "%llu x %llu cells, each showing the highest value of the part of the grid "
                  "it covers",
                  static_cast<unsigned long long>(shown_rows),
                  static_cast<unsigned long long>(shown_cols));
  }
  *out = &grid;
}

// ---- Pair lists -----------------------------------------------------------------------------

// The listed pairs themselves are the check's own table (layout::was_listed), up to this.
constexpr uint32_t kVertices = layout::kMaxCheckedVertex;

// The first other vertex that each vertex is paired with, and whether it has a second one.
// A vertex whose only partner has no other partner either belongs to an isolated pair.
uint16_t partner[kVertices + 1];
bool has_others[kVertices + 1];

bool is_listed(uint64_t first, uint64_t second) {
  return layout::was_listed(static_cast<uint32_t>(first), static_cast<uint32_t>(second));
}

void note_partner(uint64_t vertex, uint64_t other) {
  if (partner[vertex] == 0) {
    partner[vertex] = static_cast<uint16_t>(other);
  } else if (partner[vertex] != other) {
    has_others[vertex] = true;
  }
}

bool in_isolated_pair(uint64_t vertex) {
  uint64_t other = partner[vertex];
  return other != 0 && !has_others[vertex] && !has_others[other] && partner[other] == vertex;
}

void start_pairs() {
  std::memset(partner, 0, sizeof partner);
  std::memset(has_others, 0, sizeof has_others);
}

void Fed::pair(uint32_t first, uint32_t second) {
  if (first < 1 || second < 1 || first > kVertices || second > kVertices) return;
  note_partner(first, second);
  note_partner(second, first);
  if (first > vertices) vertices = first;
  if (second > vertices) vertices = second;
}

// Palette: white, the frame, the isolated pairs, then shades from white to dark for the
// share of listed pairs in a cell, the last of which is a cell of listed pairs only.
constexpr uint8_t kFrame = 1;
constexpr uint8_t kIsolated = 2;
constexpr uint8_t kFirstShade = 3;
constexpr uint32_t kShades = 16;

void draw_pairs(Key* key, Picture** out) {
  uint64_t vertices = fed.vertices;
  // Past kMaxCells vertices a cell stands for a square of per_cell by per_cell pairs.
  uint64_t per_cell = (vertices + kMaxCells - 1) / kMaxCells;
  if (per_cell == 0) per_cell = 1;
  uint64_t side = vertices == 0 ? 1 : (vertices + per_cell - 1) / per_cell;
  uint32_t size = cell_size(side);
  int64_t matrix = static_cast<int64_t>(side * size);
  // A ring around each isolated pair keeps it in sight when the page shows the picture small.
  int64_t ring = matrix / 40 > 12 ? matrix / 40 : 12;
  int64_t margin = ring + 4;

  Colour palette[kFirstShade + kShades + 1];
  palette[0] = kWhite;
  palette[kFrame] = {190, 190, 190};
  palette[kIsolated] = kRed;
  for (uint32_t shade = 0; shade <= kShades; ++shade) {
    palette[kFirstShade + shade] = mix(kWhite, kDark, shade, kShades);
  }
  Picture& pairs = picture::start(static_cast<uint32_t>(matrix + 2 * margin),
                                  static_cast<uint32_t>(matrix + 2 * margin), palette,
                                  kFirstShade + kShades + 1);
  picture::frame(pairs, margin - 1, margin - 1, matrix + 2, matrix + 2, 1, kFrame);
  for (uint64_t r = 0; r < side; ++r) {
    for (uint64_t c = 0; c < side; ++c) {
      uint64_t shown = 0;
      uint64_t all = 0;
      for (uint64_t a = r * per_cell + 1; a <= (r + 1) * per_cell && a <= vertices; ++a) {
        for (uint64_t b = c * per_cell + 1; b <= (c + 1) * per_cell && b <= vertices; ++b) {
          ++all;
          if (is_listed(a, b)) ++shown;
        }
      }
      if (shown == 0) continue;
      // Any listed pair at all is at least the first shade, never white.
      uint64_t shade = (shown * kShades + all / 2) / all;
      if (shade == 0) shade = 1;
      picture::fill(pairs, margin + static_cast<int64_t>(c * size),
                    margin + static_cast<int64_t>(r * size), size, size,
                    static_cast<uint8_t>(kFirstShade + shade));
    }
  }
  uint64_t isolated = 0;
  for (uint64_t a = 1; a <= vertices; ++a) {
    uint64_t b = partner[a];
    if (!in_isolated_pair(a) || !is_listed(a, b)) continue;
    ++isolated;
    int64_t x = margin + static_cast<int64_t>((b - 1) / per_cell * size);
    int64_t y = margin + static_cast<int64_t>((a - 1) / per_cell * size);
    picture::fill(pairs, x, y, size, size, kIsolated);
    picture::frame(pairs, x + size / 2 - ring, y + size / 2 - ring, 2 * ring + 1, 2 * ring + 1, 3,
                   kIsolated);
  }
  size_t length = static_cast<size_t>(
      std::snprintf(key->text, sizeof key->text, "row: first vertex, column: second"));
  if (per_cell > 1) {
    length += static_cast<size_t>(std::snprintf(
        key->text + length, sizeof key->text - length,
        "; a cell is %llu x %llu pairs, darker as more are listed",
        static_cast<unsigned long long>(per_cell), static_cast<unsigned long long>(per_cell)));
  } else {
    length += static_cast<size_t>(
        std::snprintf(key->text + length, sizeof key->text - length, "; dark: listed"));
  }
  if (isolated > 0) {
    std::snprintf(key->text + length, sizeof key->text - length,
                  "; red, ringed: a pair whose two vertices are in no other pair");
  }
  *out = &pairs;
}

// ---- Tree strings ---------------------------------------------------------------------------

constexpr uint8_t kEdge = 1;
constexpr uint8_t kNode = 2;
constexpr uint8_t kRoot = 3;
constexpr uint8_t kProfile = 4;
constexpr Colour kTreePalette[] = {kWhite, {110, 120, 150}, kDark, kRed, {40, 70, 140}};
constexpr int64_t kTreeMargin = 12;
constexpr uint32_t kNoParent = ~uint32_t{0};

// The first kMaxTreeNodes nodes, drawn as the tree when there are no more: node i of the
// preorder at column i, its depth downwards, joined to its parent, the last node before it
// one level up.
uint32_t parents[kMaxTreeNodes];
uint32_t depths[kMaxTreeNodes];
uint32_t last_at_depth[kMaxTreeNodes];

// The depth profile of a larger tree: the depths of the nodes of each column of pixels, with
// the node before the column to join them.
uint32_t shallowest[kMaxCells];
uint32_t deepest[kMaxCells];

// The columns of the profile: one a node, up to kMaxCells.
uint64_t profile_columns() {
  return clamp(fed.tree_nodes, 1, kMaxCells);
}

void Fed::node(uint32_t, uint64_t depth) {
  uint64_t index = nodes++;
  if (index < kMaxTreeNodes && depth < kMaxTreeNodes) {
    parents[index] = depth == 0 ? kNoParent : last_at_depth[depth - 1];
    depths[index] = static_cast<uint32_t>(depth);
    last_at_depth[depth] = static_cast<uint32_t>(index);
  }
  // The profile goes as far as the depths are known, and needs the count to place a node.
  if (profiled != index || depth == layout::kDepthUnknown || tree_nodes == kNodesUnknown ||
      tree_nodes <= kMaxTreeNodes || index >= tree_nodes) {
    return;
  }
  ++profiled;
  uint64_t columns = profile_columns();
  uint64_t column = index * columns / tree_nodes;
  uint32_t low = static_cast<uint32_t>(depth < before ? depth : before);
  uint32_t high = static_cast<uint32_t>(depth > before ? depth : before);
  if (index == 0 || column != (index - 1) * columns / tree_nodes) {
    shallowest[column] = low;
    deepest[column] = high;
  } else {
    if (low < shallowest[column]) shallowest[column] = low;
    if (high > deepest[column]) deepest[column] = high;
  }
  if (depth > height) height = depth;
  before = depth;
}

void draw_tree(Key* key, Picture** out) {
  uint32_t nodes = static_cast<uint32_t>(fed.nodes);
  uint32_t height = 0;
  for (uint32_t node = 0; node < nodes; ++node) {
    if (depths[node] > height) height = depths[node];
  }
  int64_t dx = static_cast<int64_t>(clamp(900 / (nodes == 0 ? 1 : nodes), 2, 24));
  int64_t dy = static_cast<int64_t>(clamp(700 / (height == 0 ? 1 : height), 2, 24));
  int64_t radius =
      static_cast<int64_t>(clamp(static_cast<uint64_t>((dx < dy ? dx : dy) / 3), 1, 5));
  Picture& tree =
      picture::start(static_cast<uint32_t>(2 * kTreeMargin + (nodes == 0 ? 0 : nodes - 1) * dx + 1),
                     static_cast<uint32_t>(2 * kTreeMargin + height * dy + 1), kTreePalette, 5);
  auto x_of = [&](uint32_t node) { return kTreeMargin + node * dx; };
  auto y_of = [&](uint32_t node) { return kTreeMargin + depths[node] * dy; };
  for (uint32_t node = 1; node < nodes; ++node) {
    picture::line(tree, x_of(parents[node]), y_of(parents[node]), x_of(node), y_of(node), kEdge);
  }
  for (uint32_t node = 1; node < nodes; ++node) {
    picture::disc(tree, x_of(node), y_of(node), radius, kNode);
  }
  if (nodes > 0) picture::disc(tree, x_of(0), y_of(0), radius < 3 ? 3 : radius + 1, kRoot);
  std::snprintf(key->text, sizeof key->text,
                "the tree: nodes in preorder from left to right, depth downwards, root red");
  *out = &tree;
}

void draw_profile(Key* key, Picture** out) {
  uint64_t nodes = fed.tree_nodes;
  uint64_t columns = profile_columns();
  uint64_t height = fed.height;
  uint64_t drawn_columns = fed.profiled == 0 ? 0 : (fed.profiled - 1) * columns / nodes + 1;
  uint64_t plot_height = clamp(height * 24, 1, 600);
  Picture& profile =
      picture::start(static_cast<uint32_t>(2 * kTreeMargin + columns),
                     static_cast<uint32_t>(2 * kTreeMargin + plot_height + 1), kTreePalette, 5);
  auto y_of = [&](uint64_t at) {
    return kTreeMargin + static_cast<int64_t>(height == 0 ? 0 : at * plot_height / height);
  };
  for (uint64_t column = 0; column < drawn_columns; ++column) {
    int64_t top = y_of(shallowest[column]);
    picture::fill(profile, kTreeMargin + static_cast<int64_t>(column), top, 1,
                  y_of(deepest[column]) - top + 1, kProfile);
  }
  picture::disc(profile, kTreeMargin, kTreeMargin, 3, kRoot);
  size_t length = static_cast<size_t>(std::snprintf(
      key->text, sizeof key->text, "depth (downwards) of each node along the preorder, "));
  if (columns == nodes) {
    length += static_cast<size_t>(
        std::snprintf(key->text + length, sizeof key->text - length, "one node a column"));
  } else {
    length += static_cast<size_t>(
        std::snprintf(key->text + length, sizeof key->text - length, "about %llu nodes a column",
                      static_cast<unsigned long long>((nodes + columns / 2) / columns)));
  }
  length += static_cast<size_t>(
      std::snprintf(key->text + length, sizeof key->text - length, "; root red"));
  if (fed.profiled < nodes) {
    std::snprintf(key->text + length, sizeof key->text - length,
                  "; drawn up to the first node whose depth testcheck does not measure");
  }
  *out = &profile;
}

}  // namespace

Colour scale_colour(uint32_t position) {
  if (position >= 255) return kScale[kScalePoints - 1];
  // Between control points i and i + 1, at part / 255 of the way.
  uint32_t scaled = position * (kScalePoints - 1);
  uint32_t point = scaled / 255;
  return mix(kScale[point], kScale[point + 1], scaled % 255, 255);
}

layout::Sink& start(layout::Task task, uint64_t tree_nodes) {
  fed = Fed{};
  fed.task = task;
  fed.tree_nodes = tree_nodes;
  if (task == layout::Task::kPairs) start_pairs();
  return fed;
}

picture::Picture* draw(Key* key) {
  *key = Key{};
  Picture* drawn = nullptr;
  switch (fed.task) {
    case layout::Task::kGrid:
      draw_grid(key, &drawn);
      break;
    case layout::Task::kPairs:
      draw_pairs(key, &drawn);
      break;
    case layout::Task::kTree:
      if (fed.nodes <= kMaxTreeNodes) {
        draw_tree(key, &drawn);
      } else if (fed.nodes == fed.tree_nodes) {
        draw_profile(key, &drawn);
      } else {
        std::snprintf(key->text, sizeof key->text,
                      "a tree of more than %u nodes is drawn along its count, which its size "
                      "tells before it is read; this one's did not (a pipe, or a file that "
                      "changed)",
                      kMaxTreeNodes);
      }
      break;
  }
  return drawn;
}

}  // namespace drawing

// An RGB raster with the few drawing operations the maps and plots need,
// and PNG input/output through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace viz {

struct rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const rgb&, const rgb&) = default;
};

// Colour from 0xRRGGBB.
constexpr rgb hex(std::uint32_t v) { return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// Linear mix of two colours, t in [0, 1].
rgb mix(rgb a, rgb b, double t);

struct image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;  // row-major RGB, row 0 at the top

  image() = default;
  image(int w, int h, rgb fill);

  rgb get(int x, int y) const {
    const std::uint8_t* p = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
  void set(int x, int y, rgb c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  // Covers a pixel with colour c at coverage a (0..1).
  void blend(int x, int y, rgb c, double a);
  void fill(int x0, int y0, int w, int h, rgb c);
  // One-pixel outline of the rectangle [x0, x0 + w) x [y0, y0 + h).
  void frame(int x0, int y0, int w, int h, rgb c);
  // Anti-aliased polyline of the given width; NaN points break the line.
  void polyline(const std::vector<double>& xs, const std::vector<double>& ys, rgb c, double width);
  // Dashed horizontal or vertical one-pixel line.
  void dashed_hline(int x0, int x1, int y, rgb c, int on, int off);
};

// zlib level 1..9: frames use a fast level, the files stay small as the
// colour fields are smooth.
void write_png(const std::filesystem::path& file, const image& img, int level = 3);
image read_png(const std::filesystem::path& file);

}  // namespace viz

// Map pictures of a window: land tinted by elevation with its coastline,
// sea cells coloured by a surface height, longitude/latitude ticks, a colour
// bar and a title.  The parts that do not change between snapshots (land,
// coastline, axes, colour bar) are drawn once into a base picture; each frame
// copies it and paints only its sea cells and its title.
#pragma once

#include <string>
#include <vector>

#include "viz/colour.h"
#include "viz/grid.h"
#include "viz/image.h"
#include "viz/text.h"

namespace viz {

// Pixels per cell that make a window readable (about 800-900 pixels across,
// 1 to 16 per cell).
int auto_scale(const window& w);

// The height over the width of a cell on a map whose scale is true at the
// window's middle latitude: its spacings in degrees, east-west shortened by
// the cosine of that latitude.
double map_aspect(const window& w);

// A step (degrees) for the graticule labels, so that labels at least
// min_pixels apart fit: 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10 or 20.
double degree_step(double pixels_per_degree, double min_pixels);

// "135°E", "40°N", "39.5°N", "0°"; longitudes by their turn in -180..180
// ("170°W" for 190, "180°" for 180).
std::string lon_label(double lon, double step);
std::string lat_label(double lat, double step);

// "t = 00:20:00 (1200 s)".
std::string model_time(int seconds);

struct colour_bar {
  const colour_scale* scale = nullptr;
  std::string caption;               // e.g. "height (m)"
  bool open_low = false, open_high = false;  // values beyond the ends occur (drawn as arrows)
};

// Cells are `scale` pixels square, or with an `aspect` (map_aspect) other
// than 1 `scale` pixels on their shorter side and about scale x aspect (or
// scale / aspect) on the longer; ticks stand at the window's cell centres.
class map_painter {
 public:
  map_painter(const window& w, const grid& topo, int scale, const std::filesystem::path& ttf, double aspect = 1.0);

  int width() const { return width_; }
  int height() const { return height_; }
  // Pixel rectangle of cell (r, c): [cell_x(c), cell_x(c + 1)) x [cell_y(r), cell_y(r + 1)).
  int cell_x(int c) const { return x0_ + xs_[std::size_t(c)]; }
  int cell_y(int r) const { return y0_ + ys_[std::size_t(r)]; }

  image base(const colour_bar& bar) const;

  // Colours the sea cells by value * unit (metres); with check_dry, sea
  // cells whose field equals their topo.dat field are drawn as land.
  void paint_sea(image& img, const grid& values, double unit, const colour_scale& cs, bool check_dry) const;

  void title(image& img, const std::string& text) const;

 private:
  int cell_w(int c) const { return xs_[std::size_t(c) + 1] - xs_[std::size_t(c)]; }
  int cell_h(int r) const { return ys_[std::size_t(r) + 1] - ys_[std::size_t(r)]; }
  // Pixels from the first cell's centre to `lon` or `lat`.
  int lon_x(double lon) const;
  int lat_y(double lat) const;

  window w_;
  const grid& topo_;
  double sx_, sy_;              // pixels per cell across and down
  std::vector<int> xs_, ys_;    // left (top) edge of each cell and the map's far edge
  font title_font_, label_font_;
  int x0_ = 0, y0_ = 0, map_w_ = 0, map_h_ = 0, width_ = 0, height_ = 0;
  int bar_x_ = 0, bar_gap_ = 0, caption_w_ = 0;
  double lon_step_ = 1, lat_step_ = 1;
  std::vector<rgb> land_;  // per cell, the tint a dry cell gets
};

}  // namespace viz

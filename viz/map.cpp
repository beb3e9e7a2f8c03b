#include "viz/map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace viz {

namespace {

constexpr rgb ink = hex(0x222222);
constexpr rgb coast = hex(0x303030);
constexpr rgb paper = hex(0xffffff);
constexpr int pad = 12, tick_len = 5;
// The colour bar's caption is at most this wide ("height (m)", "max height (m)").
constexpr const char* widest_caption = "max height (m)";
constexpr const char* widest_tick = "\u221200.25";

std::string degrees(double v, double step, const char* pos, const char* neg) {
  std::string s = tick_label(std::fabs(v), step);
  if (s == "0") return "0\u00B0";
  return s + "\u00B0" + (v > 0 ? pos : neg);
}

// Cells of an axis in a span of degrees: by its whole cells per degree where
// it has them (the fixed grid's 20), so that tick positions are exact.
double cells_per_degree(const base::grid_axis& a) { return a.per_degree > 0 ? a.per_degree : 1 / a.spacing; }
double degrees_in_cells(double d, const base::grid_axis& a) {
  return a.per_degree > 0 ? d * a.per_degree : d / a.spacing;
}

// The first multiple of `step` at or above `from`.
double first_tick(double from, double step) { return std::ceil(from / step - 1e-9) * step; }

}  // namespace

int auto_scale(const window& w) { return std::clamp(900 / std::max(w.ncol, w.nrow), 1, 16); }

double map_aspect(const window& w) {
  const double middle = (w.lat(0) + w.lat(w.nrow - 1)) / 2 * std::numbers::pi / 180;
  return w.lat_axis.spacing / (w.lon_axis.spacing * std::max(std::cos(middle), 0.05));
}

double degree_step(double pixels_per_degree, double min_pixels) {
  for (double s : {0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0})
    if (s * pixels_per_degree >= min_pixels) return s;
  return 30.0;
}

std::string lon_label(double lon, double step) {
  while (lon > 180) lon -= 360;
  while (lon <= -180) lon += 360;
  if (lon == 180) return "180\u00B0";
  return degrees(lon, step, "E", "W");
}

std::string lat_label(double lat, double step) { return degrees(lat, step, "N", "S"); }

std::string model_time(int s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "t = %02d:%02d:%02d (%d s)", s / 3600, s / 60 % 60, s % 60, s);
  return buf;
}

map_painter::map_painter(const window& w, const grid& topo, int scale, const std::filesystem::path& ttf,
                         double aspect)
    : w_(w),
      topo_(topo),
      sx_(aspect >= 1 ? scale : scale / aspect),
      sy_(aspect >= 1 ? scale * aspect : scale),
      title_font_(ttf, 17),
      label_font_(ttf, 13) {
  for (int c = 0; c <= w.ncol; ++c) xs_.push_back(int(std::lround(c * sx_)));
  for (int r = 0; r <= w.nrow; ++r) ys_.push_back(int(std::lround(r * sy_)));
  map_w_ = xs_.back();
  map_h_ = ys_.back();
  const double ppd_x = sx_ * cells_per_degree(w.lon_axis), ppd_y = sy_ * cells_per_degree(w.lat_axis);
  lon_step_ = degree_step(ppd_x, label_font_.width("139.75\u00B0W") + 14);
  lat_step_ = degree_step(ppd_y, std::max(4.0 * label_font_.ascent(), lon_step_ * ppd_x * 0.75));
  int lat_w = 0;
  for (double lat = first_tick(w.lat(w.nrow - 1), lat_step_); lat <= w.lat(0) + 1e-9; lat += lat_step_)
    lat_w = std::max(lat_w, label_font_.width(lat_label(lat, lat_step_)));
  x0_ = pad + lat_w + 4 + tick_len + 1;
  // Title band, then the colour bar's caption just above the map's top edge.
  y0_ = pad + title_font_.ascent() + title_font_.descent() + 8 + label_font_.ascent() + label_font_.descent() + 8;
  bar_gap_ = 22;
  bar_x_ = x0_ + map_w_ + 1 + bar_gap_;
  caption_w_ = label_font_.width(widest_caption);
  // The caption sits above the bar, centred on it, in the title band.
  const int right = std::max(16 + 6 + label_font_.width(widest_tick), caption_w_ / 2 + 8);
  width_ = bar_x_ + right + pad;
  width_ = std::max(width_, x0_ + title_font_.width("Maximum sea surface height, t = 00:00:00 \u2013 00:00:00") / 2 + pad);
  height_ = y0_ + map_h_ + 1 + tick_len + 4 + label_font_.ascent() + pad;

  double top = 0.2;  // km; a low island still gets the whole tint range
  for (std::int32_t v : topo.milli)
    if (is_finite(v)) top = std::max(top, v / 1000.0);
  land_.resize(topo.milli.size());
  for (std::size_t k = 0; k < land_.size(); ++k)
    land_[k] = land_colour(is_finite(topo.milli[k]) ? topo.milli[k] / 1000.0 : 0.0, top);
}

int map_painter::lon_x(double lon) const {
  return int(std::lround(degrees_in_cells(lon - w_.lon(0), w_.lon_axis) * sx_)) + int(sx_) / 2;
}

int map_painter::lat_y(double lat) const {
  return int(std::lround(degrees_in_cells(w_.lat(0) - lat, w_.lat_axis) * sy_)) + int(sy_) / 2;
}

image map_painter::base(const colour_bar& bar) const {
  image img(width_, height_, paper);
  const int nc = w_.ncol, nr = w_.nrow;
  auto sea = [&](int r, int c) { return is_sea(topo_.at(r, c)); };
  for (int r = 0; r < nr; ++r)
    for (int c = 0; c < nc; ++c) {
      if (sea(r, c)) continue;
      const int x = cell_x(c), y = cell_y(r), cw = cell_w(c), ch = cell_h(r);
      img.fill(x, y, cw, ch, land_[std::size_t(r) * std::size_t(nc) + std::size_t(c)]);
      // The coastline runs along the cell edges between land and sea; it is
      // drawn on the land side so that painting the sea never covers it.
      if (c + 1 < nc && sea(r, c + 1)) img.fill(x + cw - 1, y, 1, ch, coast);
      if (c > 0 && sea(r, c - 1)) img.fill(x, y, 1, ch, coast);
      if (r + 1 < nr && sea(r + 1, c)) img.fill(x, y + ch - 1, cw, 1, coast);
      if (r > 0 && sea(r - 1, c)) img.fill(x, y, cw, 1, coast);
    }
  img.frame(x0_ - 1, y0_ - 1, map_w_ + 2, map_h_ + 2, ink);

  // Longitude ticks below, latitude ticks to the left, at cell centres.
  const int base_y = y0_ + map_h_ + 1 + tick_len + 3 + label_font_.ascent();
  for (double lon = first_tick(w_.lon(0), lon_step_); lon <= w_.lon(nc - 1) + 1e-9; lon += lon_step_) {
    const int x = x0_ + lon_x(lon);
    img.fill(x, y0_ + map_h_ + 1, 1, tick_len, ink);
    label_font_.draw(img, x, base_y, lon_label(lon, lon_step_), ink, font::align::centre);
  }
  for (double lat = first_tick(w_.lat(nr - 1), lat_step_); lat <= w_.lat(0) + 1e-9; lat += lat_step_) {
    const int y = y0_ + lat_y(lat);
    img.fill(x0_ - 1 - tick_len, y, tick_len, 1, ink);
    label_font_.draw(img, x0_ - 1 - tick_len - 4, y + label_font_.ascent() / 2, lat_label(lat, lat_step_), ink,
                     font::align::right);
  }

  // Colour bar: caption above, high values at the top, arrows where values
  // run past the ends of the scale.
  if (bar.scale) {
    const colour_scale& cs = *bar.scale;
    const int bw = 16, arrow = 12;
    label_font_.draw(img, std::min(bar_x_ + bw / 2, width_ - pad - caption_w_ / 2), y0_ - 8 - label_font_.descent(),
                     bar.caption, ink, font::align::centre);
    const int top = y0_ + (bar.open_high ? arrow : 0);
    const int bottom = y0_ + map_h_ - (bar.open_low ? arrow : 0);
    const int h = std::max(bottom - top, 10);
    for (int y = 0; y < h; ++y) {
      const double v = cs.hi() - (cs.hi() - cs.lo()) * (y + 0.5) / h;
      img.fill(bar_x_, top + y, bw, 1, cs(v));
    }
    auto triangle = [&](int tip, int dir, rgb c) {  // dir -1: pointing up
      for (int k = 0; k < arrow; ++k) {
        const double half = bw / 2.0 * (k + 0.5) / arrow;
        const int y = tip - dir * k;
        for (int x = 0; x < bw; ++x) {
          const double d = std::fabs(x + 0.5 - bw / 2.0);
          img.blend(bar_x_ + x, y, c, std::clamp(half - d + 0.5, 0.0, 1.0));
        }
      }
    };
    if (bar.open_high) triangle(top - arrow, -1, cs(cs.hi()));
    if (bar.open_low) triangle(bottom + arrow - 1, 1, cs(cs.lo()));
    img.frame(bar_x_ - 1, top - 1, bw + 2, h + 2, ink);
    double step = 1;
    const int max_ticks = std::clamp(h / (2 * label_font_.ascent() + 6), 2, 11);
    for (double v : nice_ticks(cs.lo(), cs.hi(), max_ticks, &step)) {
      const int y = top + int(std::lround((cs.hi() - v) / (cs.hi() - cs.lo()) * (h - 1)));
      img.fill(bar_x_ + bw, y, 4, 1, ink);
      label_font_.draw(img, bar_x_ + bw + 6, y + label_font_.ascent() / 2, tick_label(v, step), ink);
    }
  }
  return img;
}

void map_painter::paint_sea(image& img, const grid& values, double unit, const colour_scale& cs,
                            bool check_dry) const {
  const int nc = w_.ncol, nr = w_.nrow;
  const std::vector<std::uint8_t> dry = check_dry ? dry_cells(topo_, values, unit) : std::vector<std::uint8_t>();
  for (int r = 0; r < nr; ++r)
    for (int c = 0; c < nc; ++c) {
      const std::size_t k = std::size_t(r) * std::size_t(nc) + std::size_t(c);
      if (!is_sea(topo_.milli[k])) continue;
      const rgb col = check_dry && dry[k] ? land_[k] : cs(to_value(values.milli[k]) * unit);
      img.fill(cell_x(c), cell_y(r), cell_w(c), cell_h(r), col);
    }
}

void map_painter::title(image& img, const std::string& text) const {
  // Centred over the map, but kept inside the picture.
  const int w = title_font_.width(text);
  const int x = std::clamp(x0_ + map_w_ / 2 - w / 2, pad, std::max(pad, width_ - pad - w));
  title_font_.draw(img, x, pad + title_font_.ascent(), text, ink);
}

}  // namespace viz

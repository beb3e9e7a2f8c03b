#include "viz/plot.h"

#include <algorithm>
#include <cmath>

#include "viz/colour.h"
#include "viz/text.h"

namespace viz {

namespace {

constexpr rgb ink = hex(0x222222), grid_line = hex(0xe3e3e3), zero_line = hex(0xb0b0b0), paper = hex(0xffffff);

// The fonts of a plot.
struct plot_fonts {
  font title, label, small;
  explicit plot_fonts(const std::filesystem::path& ttf) : title(ttf, 16), label(ttf, 13), small(ttf, 12) {}
};

// The plot area in pixels and the data range it shows.
struct plot_area {
  int left = 0, right = 0, top = 0, bottom = 0;
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  std::vector<double> yticks;
  double ystep = 1;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  double X(double x) const { return left + (x - xmin) / (xmax - xmin) * width(); }
  double Y(double y) const { return bottom - (y - ymin) / (ymax - ymin) * height(); }
};

// Data range in y over the shown x range, always including zero, with a
// margin that keeps a line along zero off the frame; then the area left
// after the titles and the tick labels.
plot_area layout_area(const plot_layout& layout, const std::vector<line_series>& series, const plot_fonts& f) {
  plot_area a;
  a.xmin = layout.xmin;
  a.xmax = layout.xmax;
  double ymin = 0, ymax = 0;
  for (const auto& s : series)
    for (std::size_t k = 0; k < std::min(s.x.size(), s.y.size()); ++k)
      if (std::isfinite(s.y[k]) && s.x[k] >= layout.xmin && s.x[k] <= layout.xmax)
        ymin = std::min(ymin, s.y[k]), ymax = std::max(ymax, s.y[k]);
  if (ymax - ymin < 1e-3) ymax = ymin + 0.1;  // a flat record still gets an axis
  const double margin = 0.06 * (ymax - ymin);
  a.ymin = ymin - margin;
  a.ymax = ymax + margin;

  a.top = 12 + f.title.ascent() + f.title.descent() +
          (layout.subtitle.empty() ? 8 : 6 + f.small.ascent() + f.small.descent() + 10);
  a.yticks = nice_ticks(a.ymin, a.ymax, 7, &a.ystep);
  int ylab_w = 0;
  for (double v : a.yticks) ylab_w = std::max(ylab_w, f.label.width(tick_label(v, a.ystep)));
  a.left = 12 + f.label.ascent() + f.label.descent() + 10 + ylab_w + 10;
  a.right = layout.width - 18;
  a.bottom = layout.height - (12 + f.label.ascent() + f.label.descent() + 10 + f.label.ascent() + 10);
  return a;
}

// Grid, zero line, ticks and the frame.
void draw_axes(image& img, const plot_area& a, const plot_fonts& f) {
  const int pw = a.width(), ph = a.height();
  double xstep = 1;
  const std::vector<double> xt = nice_ticks(a.xmin, a.xmax, std::max(2, pw / 70), &xstep);
  for (double v : xt) {
    const int x = int(std::lround(a.X(v)));
    img.fill(x, a.top, 1, ph, grid_line);
    img.fill(x, a.bottom, 1, 5, ink);
    f.label.draw(img, x, a.bottom + 7 + f.label.ascent(), tick_label(v, xstep), ink, font::align::centre);
  }
  for (double v : a.yticks) {
    const int y = int(std::lround(a.Y(v)));
    img.fill(a.left, y, pw, 1, v == 0 ? zero_line : grid_line);
    img.fill(a.left - 5, y, 5, 1, ink);
    f.label.draw(img, a.left - 8, y + f.label.ascent() / 2, tick_label(v, a.ystep), ink, font::align::right);
  }
  img.frame(a.left, a.top, pw + 1, ph + 1, ink);
}

// The series, clipped to the plot area by drawing into a copy and pasting
// back.
void draw_series(image& img, const plot_area& a, const std::vector<line_series>& series) {
  image area = img;
  for (const auto& s : series) {
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < std::min(s.x.size(), s.y.size()); ++k) {
      xs.push_back(std::isfinite(s.y[k]) ? a.X(s.x[k]) : NAN);
      ys.push_back(std::isfinite(s.y[k]) ? a.Y(s.y[k]) : NAN);
    }
    area.polyline(xs, ys, s.colour, s.width);
  }
  for (int y = a.top + 1; y < a.bottom; ++y)
    for (int x = a.left + 1; x < a.right; ++x) img.set(x, y, area.get(x, y));
}

// Titles and axis labels; the y label is drawn on its own strip and turned.
void draw_labels(image& img, const plot_area& a, const plot_layout& layout, const plot_fonts& f) {
  f.title.draw(img, a.left, 12 + f.title.ascent(), layout.title, ink);
  if (!layout.subtitle.empty())
    f.small.draw(img, a.left, 12 + f.title.ascent() + f.title.descent() + 6 + f.small.ascent(), layout.subtitle,
                 hex(0x555555));
  f.label.draw(img, a.left + a.width() / 2, layout.height - 12 - f.label.descent(), layout.xlabel, ink,
               font::align::centre);
  const int lw = f.label.width(layout.ylabel) + 4, lh = f.label.ascent() + f.label.descent() + 4;
  image strip(lw, lh, paper);
  f.label.draw(strip, 2, 2 + f.label.ascent(), layout.ylabel, ink);
  const int ox = 12, oy = a.top + a.height() / 2 + lw / 2;
  for (int y = 0; y < lh; ++y)
    for (int x = 0; x < lw; ++x) img.set(ox + y, oy - x, strip.get(x, y));
}

// Legend in the upper right corner when several series are shown.
void draw_legend(image& img, const plot_area& a, const std::vector<line_series>& series, const plot_fonts& f) {
  if (series.size() < 2) return;
  int lw = 0;
  for (const auto& s : series) lw = std::max(lw, f.label.width(s.label));
  const int row = f.label.ascent() + f.label.descent() + 6;
  const int bw = 10 + 26 + 8 + lw + 10, bh = 8 + row * int(series.size()) + 2;
  const int bx = a.right - 10 - bw, by = a.top + 10;
  img.fill(bx, by, bw, bh, paper);
  img.frame(bx, by, bw, bh, hex(0xc8c8c8));
  for (std::size_t k = 0; k < series.size(); ++k) {
    const int y = by + 6 + row * int(k) + row / 2;
    img.polyline({double(bx + 10), double(bx + 36)}, {y + 0.5, y + 0.5}, series[k].colour, series[k].width + 0.5);
    f.label.draw(img, bx + 44, y + f.label.ascent() / 2, series[k].label, ink);
  }
}

}  // namespace

image line_plot(const plot_layout& layout, const std::vector<line_series>& series, const std::filesystem::path& ttf) {
  const plot_fonts f(ttf);
  image img(layout.width, layout.height, paper);
  const plot_area a = layout_area(layout, series, f);
  draw_axes(img, a, f);
  draw_series(img, a, series);
  draw_labels(img, a, layout, f);
  draw_legend(img, a, series, f);
  return img;
}

}  // namespace viz

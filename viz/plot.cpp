#include "viz/plot.h"

#include <algorithm>
#include <cmath>

#include "viz/colour.h"
#include "viz/text.h"

namespace viz {

namespace {
constexpr rgb ink = hex(0x222222), grid_line = hex(0xe3e3e3), zero_line = hex(0xb0b0b0), paper = hex(0xffffff);
}

image line_plot(const plot_layout& layout, const std::vector<line_series>& series, const std::filesystem::path& ttf) {
  const font title_font(ttf, 16), label_font(ttf, 13), small(ttf, 12);
  image img(layout.width, layout.height, paper);

  // Data range in y over the shown x range, always including zero.
  double ymin = 0, ymax = 0;
  for (const auto& s : series)
    for (std::size_t k = 0; k < std::min(s.x.size(), s.y.size()); ++k)
      if (std::isfinite(s.y[k]) && s.x[k] >= layout.xmin && s.x[k] <= layout.xmax)
        ymin = std::min(ymin, s.y[k]), ymax = std::max(ymax, s.y[k]);
  if (ymax - ymin < 1e-3) ymax = ymin + 0.1;  // a flat record still gets an axis
  const double margin = 0.06 * (ymax - ymin);
  ymin -= margin;  // keeps a line along zero off the frame
  ymax += margin;

  // Plot area.
  const int top = 12 + title_font.ascent() + title_font.descent() + (layout.subtitle.empty() ? 8 : 6 + small.ascent() + small.descent() + 10);
  double ystep = 1;
  std::vector<double> yt = nice_ticks(ymin, ymax, 7, &ystep);
  int ylab_w = 0;
  for (double v : yt) ylab_w = std::max(ylab_w, label_font.width(tick_label(v, ystep)));
  const int left = 12 + label_font.ascent() + label_font.descent() + 10 + ylab_w + 10;
  const int right = layout.width - 18;
  const int bottom = layout.height - (12 + label_font.ascent() + label_font.descent() + 10 + label_font.ascent() + 10);
  const int pw = right - left, ph = bottom - top;
  auto X = [&](double x) { return left + (x - layout.xmin) / (layout.xmax - layout.xmin) * pw; };
  auto Y = [&](double y) { return bottom - (y - ymin) / (ymax - ymin) * ph; };

  // Grid, zero line and ticks.
  double xstep = 1;
  const std::vector<double> xt = nice_ticks(layout.xmin, layout.xmax, std::max(2, pw / 70), &xstep);
  for (double v : xt) {
    const int x = int(std::lround(X(v)));
    img.fill(x, top, 1, ph, grid_line);
    img.fill(x, bottom, 1, 5, ink);
    label_font.draw(img, x, bottom + 7 + label_font.ascent(), tick_label(v, xstep), ink, font::align::centre);
  }
  for (double v : yt) {
    const int y = int(std::lround(Y(v)));
    img.fill(left, y, pw, 1, v == 0 ? zero_line : grid_line);
    img.fill(left - 5, y, 5, 1, ink);
    label_font.draw(img, left - 8, y + label_font.ascent() / 2, tick_label(v, ystep), ink, font::align::right);
  }
  img.frame(left, top, pw + 1, ph + 1, ink);

  // Series, clipped to the plot area by drawing into a copy and pasting back.
  image area = img;
  for (const auto& s : series) {
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < std::min(s.x.size(), s.y.size()); ++k) {
      xs.push_back(std::isfinite(s.y[k]) ? X(s.x[k]) : NAN);
      ys.push_back(std::isfinite(s.y[k]) ? Y(s.y[k]) : NAN);
    }
    area.polyline(xs, ys, s.colour, s.width);
  }
  for (int y = top + 1; y < bottom; ++y)
    for (int x = left + 1; x < right; ++x) img.set(x, y, area.get(x, y));

  // Titles and axis labels; the y label is drawn on its own strip and turned.
  title_font.draw(img, left, 12 + title_font.ascent(), layout.title, ink);
  if (!layout.subtitle.empty())
    small.draw(img, left, 12 + title_font.ascent() + title_font.descent() + 6 + small.ascent(), layout.subtitle,
               hex(0x555555));
  label_font.draw(img, left + pw / 2, layout.height - 12 - label_font.descent(), layout.xlabel, ink, font::align::centre);
  {
    const int lw = label_font.width(layout.ylabel) + 4, lh = label_font.ascent() + label_font.descent() + 4;
    image strip(lw, lh, paper);
    label_font.draw(strip, 2, 2 + label_font.ascent(), layout.ylabel, ink);
    const int ox = 12, oy = top + ph / 2 + lw / 2;
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) img.set(ox + y, oy - x, strip.get(x, y));
  }

  // Legend in the upper right corner when several series are shown.
  if (series.size() > 1) {
    int lw = 0;
    for (const auto& s : series) lw = std::max(lw, label_font.width(s.label));
    const int row = label_font.ascent() + label_font.descent() + 6;
    const int bw = 10 + 26 + 8 + lw + 10, bh = 8 + row * int(series.size()) + 2;
    const int bx = right - 10 - bw, by = top + 10;
    img.fill(bx, by, bw, bh, paper);
    img.frame(bx, by, bw, bh, hex(0xc8c8c8));
    for (std::size_t k = 0; k < series.size(); ++k) {
      const int y = by + 6 + row * int(k) + row / 2;
      img.polyline({double(bx + 10), double(bx + 36)}, {y + 0.5, y + 0.5}, series[k].colour, series[k].width + 0.5);
      label_font.draw(img, bx + 44, y + label_font.ascent() / 2, series[k].label, ink);
    }
  }
  return img;
}

}  // namespace viz

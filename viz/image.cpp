/*
 * Draws on an RGB picture held in memory and moves it to and from PNG files through libpng. Pixels
 * are stored row after row, three bytes each without padding, a layout both PNG functions hand
 * straight to libpng. fill and blend clip to the picture, frame builds on fill, and polyline
 * gathers coverage before it blends. When writing fails inside libpng, png_fail stores the message
 * and jumps back into write_png, which turns it into an input_error.
 */
#include "viz/image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "viz/grid.h"

namespace viz {

rgb mix(rgb a, rgb b, double t) {
  // The difference is taken as int, so it may be negative: 200 to 100 at t = 0.25 gives 175. t
  // must stay in 0..1, or the result may not fit a byte.
  auto m = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

image::image(int w, int h, rgb c) : width(w), height(h), px(std::size_t(w) * std::size_t(h) * 3) {
  fill(0, 0, w, h, c);
}

void image::blend(int x, int y, rgb c, double a) {
  if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
  if (a >= 1) return set(x, y, c);
  set(x, y, mix(get(x, y), c, a));
}

void image::fill(int x0, int y0, int w, int h, rgb c) {
  // Clipping first keeps the loops inside the picture: x0 = -3 with w = 10 leaves columns 0 to 6,
  // and a rectangle wholly outside leaves none.
  const int xa = std::max(x0, 0), xb = std::min(x0 + w, width);
  const int ya = std::max(y0, 0), yb = std::min(y0 + h, height);
  for (int y = ya; y < yb; ++y)
    for (int x = xa; x < xb; ++x) set(x, y, c);
}

void image::frame(int x0, int y0, int w, int h, rgb c) {
  fill(x0, y0, w, 1, c);
  fill(x0, y0 + h - 1, w, 1, c);
  fill(x0, y0, 1, h, c);
  fill(x0 + w - 1, y0, 1, h, c);
}

void image::dashed_hline(int x0, int x1, int y, rgb c, int on, int off) {
  // Both ends are included, and the pattern starts at x0: on = 4, off = 2 draws four pixels and
  // skips two. on + off must not be zero.
  for (int x = x0; x <= x1; ++x)
    if ((x - x0) % (on + off) < on) set(x, y, c);
}

void image::polyline(const std::vector<double>& xs, const std::vector<double>& ys, rgb c, double w) {
  // Coverage of each pixel is the largest over the segments near it (so the
  // joints do not darken), from the distance of the pixel centre to the
  // segment with a one-pixel soft edge.
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return;
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) continue;
    xmin = std::min(xmin, xs[k]), xmax = std::max(xmax, xs[k]);
    ymin = std::min(ymin, ys[k]), ymax = std::max(ymax, ys[k]);
  }
  // Without a single finite point the limits keep their starting values, with xmin above xmax, and
  // nothing is drawn.
  if (xmin > xmax) return;
  // The margin must cover the soft edge, which reaches w / 2 + 0.5 from the line; a smaller one
  // would cut it off.
  const double h = w / 2 + 1;
  const int bx0 = std::max(0, int(std::floor(xmin - h))), bx1 = std::min(width - 1, int(std::ceil(xmax + h)));
  const int by0 = std::max(0, int(std::floor(ymin - h))), by1 = std::min(height - 1, int(std::ceil(ymax + h)));
  if (bx0 > bx1 || by0 > by1) return;
  const int bw = bx1 - bx0 + 1;
  std::vector<float> cover(std::size_t(bw) * std::size_t(by1 - by0 + 1), 0.0f);
  auto stamp = [&](double ax, double ay, double bx, double by) {
    const int x0 = std::max(bx0, int(std::floor(std::min(ax, bx) - h)));
    const int x1 = std::min(bx1, int(std::ceil(std::max(ax, bx) + h)));
    const int y0 = std::max(by0, int(std::floor(std::min(ay, by) - h)));
    const int y1 = std::min(by1, int(std::ceil(std::max(ay, by) + h)));
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double px_ = x + 0.5, py_ = y + 0.5;
        // A lone point arrives as a segment of length zero; t = 0 avoids the division by zero and
        // yields a round dot.
        double t = len2 > 0 ? ((px_ - ax) * dx + (py_ - ay) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = ax + t * dx - px_, ey = ay + t * dy - py_;
        const double d = std::sqrt(ex * ex + ey * ey);
        // For w = 2 the coverage is full up to 0.5 pixels from the line, half at 1 and zero from
        // 1.5 on.
        const float a = float(std::clamp(w / 2 + 0.5 - d, 0.0, 1.0));
        float& cv = cover[std::size_t(y - by0) * std::size_t(bw) + std::size_t(x - bx0)];
        cv = std::max(cv, a);
      }
  };
  bool have = false;
  double px0 = 0, py0 = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) {
      // A non-finite point breaks the line, so the next finite one starts afresh instead of being
      // joined across the gap.
      have = false;
      continue;
    }
    if (have) stamp(px0, py0, xs[k], ys[k]);
    else if (k + 1 >= n || !std::isfinite(xs[k + 1]) || !std::isfinite(ys[k + 1]))
      stamp(xs[k], ys[k], xs[k], ys[k]);  // a lone point between gaps
    px0 = xs[k], py0 = ys[k], have = true;
  }
  for (int y = by0; y <= by1; ++y)
    for (int x = bx0; x <= bx1; ++x) blend(x, y, c, cover[std::size_t(y - by0) * std::size_t(bw) + std::size_t(x - bx0)]);
}

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void png_fail(png_structp p, png_const_charp msg) {
  // This is the address of err that write_png gave to png_create_write_struct. The text is copied
  // before the jump, as libpng does not let an error handler return.
  auto* where = static_cast<std::string*>(png_get_error_ptr(p));
  *where = msg;
  png_longjmp(p, 1);
}

void png_warn(png_structp, png_const_charp) {}

}  // namespace

void write_png(const std::filesystem::path& file, const image& img, int level) {
  std::unique_ptr<std::FILE, file_closer> f(std::fopen(file.c_str(), "wb"));
  if (!f) throw input_error(file.string() + ": cannot create: " + std::strerror(errno));
  std::string err;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_fail, png_warn);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    // Accepts a null p too, so it serves whichever of the two creations failed.
    png_destroy_write_struct(&p, nullptr);
    throw input_error(file.string() + ": cannot start the PNG writer");
  }
  // Built before setjmp, so the row pointers outlive a jump back from libpng and their memory is
  // still released normally.
  std::vector<png_bytep> rows(std::size_t(img.height));
  for (int y = 0; y < img.height; ++y)
    rows[std::size_t(y)] = const_cast<png_bytep>(&img.px[std::size_t(y) * std::size_t(img.width) * 3]);
  if (setjmp(png_jmpbuf(p))) {
    // libpng says only "Write Error" when the file's write fails: the stream knows why.
    const std::string why = std::ferror(f.get()) ? std::string(": ") + std::strerror(errno) : std::string();
    png_destroy_write_struct(&p, &info);
    throw input_error(file.string() + ": PNG write failed: " + err + why);
  }
  png_init_io(p, f.get());
  png_set_compression_level(p, level);
  png_set_filter(p, 0, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_set_IHDR(p, info, png_uint_32(img.width), png_uint_32(img.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  // Ownership is taken back from f so that the result of fclose can be checked: file_closer
  // ignores it, yet buffered data may fail to reach the disk only at that point.
  std::FILE* raw = f.release();
  if (std::ferror(raw) != 0 || std::fclose(raw) != 0)
    throw input_error(file.string() + ": write failed: " + std::strerror(errno));
}

image read_png(const std::filesystem::path& file) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, file.c_str()))
    throw input_error(file.string() + ": cannot read PNG: " + pi.message);
  // Makes libpng convert whatever the file holds to 8-bit RGB, the layout of px; the row stride of
  // 0 passed below means rows without padding.
  pi.format = PNG_FORMAT_RGB;
  image img(int(pi.width), int(pi.height), rgb{});
  if (!png_image_finish_read(&pi, nullptr, img.px.data(), 0, nullptr)) {
    png_image_free(&pi);
    throw input_error(file.string() + ": cannot read PNG: " + pi.message);
  }
  return img;
}

}  // namespace viz

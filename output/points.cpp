#include "output/points.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace output {

point_recorder::point_recorder(const std::filesystem::path& dir, const base::window& w,
                               const std::vector<runfolder::point>& points,
                               const std::vector<runfolder::sea_cell>& cells, double dt)
    : dir_(dir),
      js_(w.js),
      stride_(std::size_t(w.lon_axis.cells) + 2),
      dt_(dt),
      rows_(std::size_t(w.jn - w.js + 1)),
      n_(points.size()),
      h_(std::size_t(base::max_steps_per_pass) * points.size(), NAN),
#ifdef _OPENMP
      threads_(omp_get_max_threads()),
#endif
      file_(dir / (std::string(runfolder::points_output) + ".part")) {
  // Grid row r counts from the north: domain row jn - r.
  for (std::size_t k = 0; k < cells.size(); ++k)
    rows_[std::size_t(w.jn - cells[k].row - w.js)].push_back({w.iw + cells[k].col, int(k)});
  file_.write(runfolder::point_series_header(points, cells));
}

void point_recorder::row_done(void* ctx, const base::model_state& s, int step, int j, base::row_surface fz) {
  auto& r = *static_cast<point_recorder*>(ctx);
  const std::size_t o = std::size_t(step) * r.n_;
  for (const at_row& a : r.rows_[std::size_t(j - r.js_)])
    r.h_[o + std::size_t(a.point)] = s.wet[std::size_t(a.i) + std::size_t(j) * r.stride_] >= 0.5f ? fz[a.i] : NAN;
}

void point_recorder::write_pass(int it, int k) {
  // The k lines, each cut into as many parts as the threads can take in one
  // round (but not fewer than 64 points a part, roughly); the parts, one
  // after the other, are the lines, whoever formats them.
  const std::size_t parts =
      std::max<std::size_t>(1, std::min(std::size_t(threads_) / std::size_t(k), (n_ + 63) / 64));
  const int pieces = k * int(parts);
  if (pieces_.size() < std::size_t(pieces)) pieces_.resize(std::size_t(pieces));
#pragma omp parallel for schedule(static) if (pieces > 1)
  for (int q = 0; q < pieces; ++q) {
    const std::size_t s = std::size_t(q) / parts, part = std::size_t(q) % parts;
    std::string& text = pieces_[std::size_t(q)].text;
    text.clear();
    runfolder::append_point_row_part(text, double(it + int(s)) * dt_, h_.data() + s * n_, part * n_ / parts,
                                     (part + 1) * n_ / parts, n_);
  }
  // One write a pass: the calls, not the bytes, cost most.
  joined_.clear();
  for (int q = 0; q < pieces; ++q) joined_ += pieces_[std::size_t(q)].text;
  file_.write(joined_);
}

void point_recorder::finish() {
  // Closed first, so the final name appears only on a finished file.
  file_.close();
  std::error_code ec;
  std::filesystem::rename(dir_ / (std::string(runfolder::points_output) + ".part"), dir_ / runfolder::points_output,
                          ec);
  if (ec) throw base::file_error(runfolder::points_output, "cannot rename: " + ec.message());
}

}  // namespace output

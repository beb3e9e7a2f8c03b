/*
 * Gathers heights at listed points in a table reused by each pass, then appends them as text to a
 * file under a temporary name. The constructor sorts the points by window row, so row_done visits
 * only those of the row it gets. The table is not cleared between passes, so each step's rows must
 * be in before write_pass formats it.
 */
#include "output/points.h"

#include <cmath>

#include "base/errors.h"

namespace output {

point_recorder::point_recorder(const std::filesystem::path& dir, const base::window& w,
                               const std::vector<runfolder::point>& points,
                               const std::vector<runfolder::sea_cell>& cells)
    : dir_(dir),
      js_(w.js),
      rows_(std::size_t(w.jn - w.js + 1)),
      n_(points.size()),
      h_(std::size_t(base::max_steps_per_pass) * points.size(), NAN),
      file_(dir / (std::string(runfolder::points_output) + ".part")) {
  // Grid row r counts from the north: domain row jn - r.
  for (std::size_t k = 0; k < cells.size(); ++k)
    rows_[std::size_t(w.jn - cells[k].row - w.js)].push_back({w.iw + cells[k].col, int(k)});
  file_.write(runfolder::point_series_header(points, cells));
}

void point_recorder::row_done(void* ctx, const base::model_state& s, int step, int j, const double* fz) {
  auto& r = *static_cast<point_recorder*>(ctx);
  // Step counts from 0 within the pass: with 3 points, step 2 fills entries 6 to 8.
  const std::size_t o = std::size_t(step) * r.n_;
  for (const at_row& a : r.rows_[std::size_t(j - r.js_)])
    r.h_[o + std::size_t(a.point)] = s.wet[base::at(a.i, j)] >= 0.5f ? fz[a.i] : NAN;
}

void point_recorder::write_pass(int it, int k) {
  text_.clear();
  for (int s = 0; s < k; ++s) runfolder::append_point_row(text_, it + s, h_.data() + std::size_t(s) * n_, n_);
  file_.write(text_);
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

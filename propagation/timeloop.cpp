#include "propagation/timeloop.h"

#include <cstring>

#include "driver/errors.h"
#include "output/gridfile.h"
#include "propagation/stages.h"

namespace propagation {

void progress_line(char* out, int it, double hmax) {
  std::memcpy(out, "T(s):", 5);
  output::format_fixed(out + 5, 7, 1, double(it));
  out[12] = ' ';
  std::memcpy(out + 13, "max height:", 11);
  output::format_fixed(out + 24, 10, 3, hmax);
  out[34] = '\r';
  out[35] = '\n';
}

double advance(driver::model_state& s, const metrics& m, source::kinematic_source& src,
               int it, double hmax) {
  constexpr int n = driver::ncells;
  src.apply(s, it);
#pragma omp parallel for schedule(static)
  for (int j = 1; j <= n; ++j) momentum(s, m, j, j);
#pragma omp parallel for schedule(static)
  for (int j = 2; j <= n - 1; ++j) continuity(s, m, j, j);
  double top = hmax;
#pragma omp parallel for schedule(static) reduction(max : top)
  for (int j = 1; j <= n; ++j) {
    const double t = damp_filter_maxima(s, j, j);
    if (t > top) top = t;
  }
  return top > hmax ? top : hmax;
}

void rotate_levels(driver::model_state& s) {
#pragma omp parallel for schedule(static)
  for (int j = 1; j <= driver::ncells; ++j) rotate(s, j, j);
}

double time_loop(driver::model_state& s, source::kinematic_source& src,
                 const std::filesystem::path& dir, std::FILE* out, int last_step) {
  const metrics m = make_metrics(s);
  double hmax = 0.0;
  for (int it = 0; it <= last_step; ++it) {
    hmax = advance(s, m, src, it, hmax);
    char line[36];
    progress_line(line, it, hmax);
    if (std::fwrite(line, 1, sizeof line, out) != sizeof line)
      throw driver::file_error("standard output", "write failed");
    if (it % 10 == 0 && it > 5) output::write_snapshot(dir, it, s);
    rotate_levels(s);
  }
  return hmax;
}

}  // namespace propagation

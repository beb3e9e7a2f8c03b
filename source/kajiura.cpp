#include "source/kajiura.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "source/coordinates.h"

namespace source {

namespace {

constexpr double pi = 3.14159265358979323846;

// Near the axis: the image sum of sech(k) = 2 sum (-1)^n exp(-(2n + 1) k),
// each term's transform a / (a^2 + rho^2)^(3/2) with a = 2n + 1.  The terms
// alternate and fall as 1 / a^2; the mean of the last two partial sums
// leaves an error of the order of 1 / n^3 (about 1e-11 here).
double green_near(double rho) {
  const double r2 = rho * rho;
  double sum = 0.0, previous = 0.0;
  constexpr int terms = 4000;
  for (int n = 0; n < terms; ++n) {
    const double a = 2.0 * n + 1.0;
    const double t = a / ((a * a + r2) * std::sqrt(a * a + r2));
    previous = sum;
    sum += (n % 2 == 0) ? t : -t;
  }
  return 0.5 * (sum + previous) / pi;
}

// Away from it: the residues at the poles of sech, each a K0 that falls as
// exp(-(2n + 1) pi rho / 2); at rho >= 1/2 twenty terms reach 1e-14.
double green_far(double rho) {
  double sum = 0.0;
  for (int n = 0; n < 200; ++n) {
    const double a = 2.0 * n + 1.0;
    const double t = a * std::cyl_bessel_k(0.0, a * pi * rho / 2.0);
    sum += (n % 2 == 0) ? t : -t;
    if (t < 1e-17 * std::fabs(sum)) break;
  }
  return 0.5 * sum;
}

// g tabulated on 0 .. kajiura_reach at 1/256 of a depth, interpolated
// linearly (an error below 1e-5 of g(0), which the normalisation of the
// weights absorbs as far as the volume goes).
constexpr int per_depth = 256;

const std::vector<double>& green_table() {
  static const std::vector<double> table = [] {
    std::vector<double> t(std::size_t(kajiura_reach * per_depth) + 2);
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = kajiura_green(double(k) / per_depth);
    return t;
  }();
  return table;
}

// The cells of the box and what the filter needs of them.
struct filter_box {
  const base::model_config& cfg;
  int i0, j0, nx, ny;
  std::vector<double> dx;  // east-west spacing of each row of the box, m
  double dy;               // north-south spacing, m
  std::vector<double> h;   // depth of each cell, m; 0 on land
  const std::vector<double>& g = green_table();

  filter_box(const base::model_config& c, int i0_, int i1, int j0_, int j1)
      : cfg(c), i0(i0_), j0(j0_), nx(i1 - i0_ + 1), ny(j1 - j0_ + 1), dx(std::size_t(ny)),
        dy(north_spacing_m(c.grid)), h(std::size_t(nx) * std::size_t(ny)) {
    for (int b = 0; b < ny; ++b) {
      dx[std::size_t(b)] = east_spacing_m(c.grid, j0 + b);
      for (int a = 0; a < nx; ++a) {
        const float d = c.depth[c.grid.at(i0 + a, j0 + b)];
        h[cell(a, b)] = d > 0.0f ? double(d) : 0.0;
      }
    }
  }
  std::size_t cell(int a, int b) const { return std::size_t(b) * std::size_t(nx) + std::size_t(a); }
  double area(int b) const { return dx[std::size_t(b)] * dy; }
  // Cells a source in row b reaches east-west and north-south at depth hs.
  int reach_x(double hs, int b) const { return int(std::min(kajiura_reach * hs / dx[std::size_t(b)], double(nx))); }
  int reach_y(double hs) const { return int(std::min(kajiura_reach * hs / dy, double(ny))); }

  // g(r / hs) between a source (a, b) of depth hs and the cell da, db away
  // from it, r on the source's local plane; -1 beyond the filter's reach.
  // The one rule that both the normalisation and the spreading apply, so
  // that they take the same pairs.
  double weight(int da, int db, int b, double hs) const {
    const double x = double(da) * dx[std::size_t(b)], y = double(db) * dy;
    const double r2 = x * x + y * y, cut = kajiura_reach * hs;
    if (r2 > cut * cut) return -1.0;
    const double u = std::sqrt(r2) / hs * per_depth;
    const std::size_t k = std::size_t(u);
    const double f = u - double(k);
    return g[k] + f * (g[k + 1] - g[k]);
  }
};

// What each sea cell sends per unit of g: its volume over the sum of g x
// area over the sea cells it reaches (its own among them).
void normalise(const filter_box& x, const float* field, std::vector<double>& send) {
#pragma omp parallel for schedule(dynamic, 4)
  for (int b = 0; b < x.ny; ++b)
    for (int a = 0; a < x.nx; ++a) {
      const double hs = x.h[x.cell(a, b)];
      if (hs == 0.0) continue;
      const int rx = x.reach_x(hs, b), ry = x.reach_y(hs);
      double sum = 0.0;
      for (int tb = std::max(0, b - ry); tb <= std::min(x.ny - 1, b + ry); ++tb)
        for (int ta = std::max(0, a - rx); ta <= std::min(x.nx - 1, a + rx); ++ta) {
          if (x.h[x.cell(ta, tb)] == 0.0) continue;
          const double w = x.weight(ta - a, tb - b, b, hs);
          if (w > 0.0) sum += w * x.area(tb);
        }
      send[x.cell(a, b)] = double(field[x.cell(a, b)]) * x.area(b) / sum;
    }
}

}  // namespace

double kajiura_green(double rho) {
  rho = std::fabs(rho);
  return rho < 0.5 ? green_near(rho) : green_far(rho);
}

void kajiura_filter(const base::model_config& cfg, int i0, int i1, int j0, int j1, float* field) {
  if (i1 < i0 || j1 < j0) return;
  const filter_box x(cfg, i0, i1, j0, j1);
  std::vector<double> send(x.h.size(), 0.0);
  normalise(x, field, send);
  double deepest = 0.0;
  for (const double d : x.h) deepest = std::max(deepest, d);
  const int ry = x.reach_y(deepest);
  std::vector<float> out(field, field + x.h.size());
  // Each sea cell gathers what the sources within reach send it, in a fixed
  // order (rows, then columns, from the south-west).
#pragma omp parallel for schedule(dynamic, 4)
  for (int tb = 0; tb < x.ny; ++tb)
    for (int ta = 0; ta < x.nx; ++ta) {
      if (x.h[x.cell(ta, tb)] == 0.0) continue;
      double sum = 0.0;
      for (int b = std::max(0, tb - ry); b <= std::min(x.ny - 1, tb + ry); ++b) {
        const int rx = x.reach_x(deepest, b);
        for (int a = std::max(0, ta - rx); a <= std::min(x.nx - 1, ta + rx); ++a) {
          const double hs = x.h[x.cell(a, b)], v = send[x.cell(a, b)];
          if (hs == 0.0 || v == 0.0) continue;
          const double w = x.weight(ta - a, tb - b, b, hs);
          if (w > 0.0) sum += v * w;
        }
      }
      out[x.cell(ta, tb)] = float(sum);
    }
  std::copy(out.begin(), out.end(), field);
}

}  // namespace source

#include "source/kinematic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "source/coordinates.h"
#include "source/deformation/dc3d.h"
#include "source/kajiura.h"

namespace source {

fault_params make_params(const base::subfault& f, int steps, double dt) {
  fault_params p;
  p.lat0 = f.lat;
  p.lon0 = f.lon;
  // Strike rotation angle, single precision throughout with pi = 3.14159:
  // turns the east/north plane so that x' runs along strike.
  const float th = ((float(f.strike) - 90.0f) * 3.14159f) / 180.0f;
  p.cth = std::cos(th);
  p.sth = std::sin(th);
  p.fdepth = float(f.depth / 1000.0);
  p.dip = float(f.dip);
  p.length = float(f.length / 1000.0);
  p.width = float(f.width / 1000.0);
  // One sixtieth of the slip per step of one second (one part in `steps`),
  // split by the rake (pi = 3.14159 as a single widened to double).
  const double s = f.slip / double(steps);
  const double rake = (f.rake * double(3.14159f)) / 180.0;
  p.disl1 = float(std::cos(rake) * s);
  p.disl2 = float(std::sin(rake) * s);
  p.start = f.start;
  // For dt = 1: start + 0.5 and (start + 0.5) + 60, as active(start, t).
  p.begin = f.start + 0.5 * dt;
  p.end = p.begin + double(steps) * dt;
  deformation::okada_context ctx;
  deformation::dccon0(ctx, double(alpha), double(p.dip));
  p.medium = ctx.c0;
  return p;
}

void fault_frame(const fault_params& p, float x, float y, float& xr, float& yr) {
  const double c = double(p.cth), s = double(p.sth);
  const double xd = double(x), yd = double(y);
  xr = float(c * xd - s * yd);
  yr = float(s * xd + c * yd);
}

namespace {

// At the sea floor (z = 0) at (xr, yr) of the fault's frame, the fault from
// its reference point along strike (0..length) and down dip (-width..0),
// without opening.
deformation::dc3d_input fault_input(const fault_params& p, float xr, float yr) {
  return {.alpha = alpha, .x = xr, .y = yr, .z = 0.0f,
          .depth = p.fdepth, .dip = p.dip,
          .al1 = 0.0f, .al2 = p.length, .aw1 = -p.width, .aw2 = 0.0f,
          .disl1 = p.disl1, .disl2 = p.disl2, .disl3 = 0.0f};
}

// The cell (lon, lat) in the fault's frame.
void frame_of(const fault_params& p, float lon, const latitude_terms& lat, float& xr, float& yr) {
  float x, y;
  prtoxy(lat, double(lon), p.lat0, p.lon0, x, y);
  fault_frame(p, x, y, xr, yr);
}

// Okada's solution at the sea floor over the cell (lon, lat).
deformation::dc3d_output dc3d_at(const fault_params& p, float lon, const latitude_terms& lat) {
  float xr, yr;
  frame_of(p, lon, lat, xr, yr);
  deformation::okada_context ctx;
  return deformation::dc3d_surface(ctx, fault_input(p, xr, yr), p.medium);
}

// The still-water depth of cell (i, j), m, land counted as 0.
double water_depth(const base::model_config& cfg, int i, int j) {
  const float d = cfg.depth[cfg.grid.at(i, j)];
  return d > 0.0f ? double(d) : 0.0;
}

}  // namespace

float uplift(const fault_params& p, float lon, const latitude_terms& lat) {
  // A declined point (iret != 0) leaves uz at zero: no uplift there.
  return dc3d_at(p, lon, lat).uz;
}

float uplift(const fault_params& p, float lon, float lat) { return uplift(p, lon, latitude_terms_of(double(lat))); }

void uplift_cells(const fault_params& p, const latitude_terms& lat, const float* lon, int n, float* uz) {
  constexpr int chunk = 256;
  float xr[chunk], yr[chunk], ux[chunk], uy[chunk];
  for (int c0 = 0; c0 < n; c0 += chunk) {
    const int m = std::min(chunk, n - c0);
    for (int k = 0; k < m; ++k) frame_of(p, lon[c0 + k], lat, xr[k], yr[k]);
    deformation::dc3d_surface_lanes(p.medium, fault_input(p, 0.0f, 0.0f), xr, yr, m, ux, uy, uz + c0);
  }
}

floor_motion displacement(const fault_params& p, float lon, float lat) {
  return displacement(p, lon, latitude_terms_of(double(lat)));
}

floor_motion displacement(const fault_params& p, float lon, const latitude_terms& lat) {
  const deformation::dc3d_output u = dc3d_at(p, lon, lat);
  // The horizontal displacement is dc3d's ux and uy, the first two of its
  // twelve outputs, in the fault's frame: ux along strike (x'), uy to the
  // left of it (y', the up-dip side's horizontal).  fault_frame turns the
  // plane of prtoxy (x east, y north of the reference point) into that frame
  // by x' = c x - s y, y' = s x + c y (c, s the cosine and sine of the strike
  // rotation); its inverse turns the displacement back:
  //   east = c ux + s uy,   north = -s ux + c uy.
  // The plane's axes are east and north on the reference meridian; at a cell
  // dlon away the meridians converge by about dlon sin(lat) (3 degrees at 5
  // degrees of longitude at 38 N, where the motion is a few per cent of its
  // peak), which this leaves out, as the projection of the cell does.
  const double c = double(p.cth), s = double(p.sth);
  const double ux = double(u.ux), uy = double(u.uy);
  return {float(c * ux + s * uy), float(-s * ux + c * uy), u.uz};
}

float seafloor_rise(const floor_motion& d, double hx, double hy) {
  // The floor z = -H(x) moved by d lies at -H(x - d) + d.up: at a fixed
  // point it rises by d.up + d.east dH/dx + d.north dH/dy.  Moving toward
  // deeper water (along the gradient of H, as a trench's landward slope
  // does in a thrust) the floor rises and pushes the water up.
  return float(double(d.up) + double(d.east) * hx + double(d.north) * hy);
}

void depth_slope(const base::model_config& cfg, int i, int j, double& hx, double& hy) {
  const int w = std::max(i - 1, 1), e = std::min(i + 1, cfg.grid.ncol());
  const int s = std::max(j - 1, 1), n = std::min(j + 1, cfg.grid.nrow());
  hx = e > w ? (water_depth(cfg, e, j) - water_depth(cfg, w, j)) / (double(e - w) * east_spacing_m(cfg.grid, j))
             : 0.0;
  hy = n > s ? (water_depth(cfg, i, n) - water_depth(cfg, i, s)) / (double(n - s) * north_spacing_m(cfg.grid))
             : 0.0;
}

namespace {

struct box_corners {
  int i0, i1, j0, j1;
};

// The window cells within `reach` times the subfault's largest size of its
// reference point (plus that size again, for the extent of the subfault
// itself); the whole window when reach is 0.
box_corners reach_box(const base::model_config& cfg, const base::subfault& f);

}  // namespace

kinematic_source::kinematic_source(const base::model_config& cfg, std::size_t budget_bytes)
    : horizontal_(cfg.source_horizontal), kajiura_(cfg.source_kajiura), budget_(budget_bytes) {
  params_.reserve(cfg.subfaults.size());
  const int steps = base::slip_steps_of(cfg.grid.dt);
  for (const base::subfault& f : cfg.subfaults) {
    params_.push_back(make_params(f, steps, cfg.grid.dt));
    const auto b = reach_box(cfg, f);
    boxes_.push_back({b.i0, b.i1, b.j0, b.j1});
  }
  cache_.resize(params_.size());
  for (auto& a : active_) a.reserve(params_.size());
}

kinematic_source::~kinematic_source() = default;

namespace {

box_corners reach_box(const base::model_config& cfg, const base::subfault& f) {
  const base::window& w = cfg.window;
  box_corners b{w.iw, w.ie, w.js, w.jn};
  if (!(cfg.source_reach > 0)) return b;
  const double size_m = std::max({f.length, f.width, f.depth + f.width * std::sin(f.dip * 0.017453292519943295)});
  const double r_deg = (cfg.source_reach + 1.0) * size_m / 111111.76;
  const double coslat = std::max(std::cos(f.lat * 0.017453292519943295), 0.01);
  auto clip = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
  const base::grid_axis& x = cfg.grid.lon;
  const base::grid_axis& y = cfg.grid.lat;
  b.i0 = clip(std::floor((f.lon - r_deg / coslat - x.origin) / x.spacing), w.iw, w.ie + 1);
  b.i1 = clip(std::ceil((f.lon + r_deg / coslat - x.origin) / x.spacing), w.iw - 1, w.ie);
  b.j0 = clip(std::floor((f.lat - r_deg - y.origin) / y.spacing), w.js, w.jn + 1);
  b.j1 = clip(std::ceil((f.lat + r_deg - y.origin) / y.spacing), w.js - 1, w.jn);
  return b;
}

// Marks an increment not evaluated yet: a signalling NaN, which no
// conversion of a double result to single precision can produce (those give
// quiet NaNs), so it never collides with a real uplift.
constexpr std::uint32_t unevaluated = 0x7f800001u;

inline bool is_unevaluated(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b == unevaluated;
}

}  // namespace

void kinematic_source::prepare(const base::model_config& cfg, int it, int k) {
  for (int step = 0; step < base::max_steps_per_pass; ++step) {
    active_[step].clear();
    silent_active_[step] = false;
  }
  for (std::size_t n = 0; n < params_.size(); ++n) {
    const std::size_t cells = boxes_[n].cells();
    const std::size_t bytes = cells * sizeof(float);
    bool any = false;
    for (int step = 0; step < k; ++step) {
      if (!active(params_[n], cfg.grid.time_of(it + step))) continue;
      any = true;
      if (silent(params_[n]))
        silent_active_[step] = true;
      else
        active_[step].push_back(int(n));
    }
    if (!any) {
      if (cache_[n]) {
        cache_[n].reset();
        cached_bytes_ -= bytes;
      }
      continue;
    }
    if (silent(params_[n]) || cache_[n] || cells == 0 || (!kajiura_ && cached_bytes_ + bytes > budget_)) continue;
    // Increments are evaluated when first needed, at the first step a cell
    // is wet while the subfault slips: land that never floods costs nothing.
    cache_[n].reset(new float[cells]);
    float mark;
    std::memcpy(&mark, &unevaluated, sizeof mark);
    std::fill_n(cache_[n].get(), cells, mark);
    cached_bytes_ += bytes;
    if (cached_bytes_ > peak_bytes_) peak_bytes_ = cached_bytes_;
    if (kajiura_) evaluate_filtered(cfg, n);
  }
}

float kinematic_source::increment(const base::model_config& cfg, std::size_t n, int i, int j,
                                  const latitude_terms& lat) const {
  if (!horizontal_) return uplift(params_[n], cfg.lon[std::size_t(i)], lat);
  double hx, hy;
  depth_slope(cfg, i, j, hx, hy);
  return seafloor_rise(displacement(params_[n], cfg.lon[std::size_t(i)], lat), hx, hy);
}

void kinematic_source::evaluate_filtered(const base::model_config& cfg, std::size_t n) {
  const box& b = boxes_[n];
  float* field = cache_[n].get();
  const std::size_t nx = std::size_t(b.i1 - b.i0 + 1);
  // Every cell of the box, wet or dry, then the filter over its sea cells.
#pragma omp parallel for schedule(dynamic, 4)
  for (int j = b.j0; j <= b.j1; ++j) {
    const latitude_terms lat = latitude_terms_of(double(cfg.lat[std::size_t(j)]));
    float* row = field + std::size_t(j - b.j0) * nx;
    if (!horizontal_) {
      uplift_cells(params_[n], lat, cfg.lon.data() + b.i0, b.i1 - b.i0 + 1, row);
      continue;
    }
    for (int i = b.i0; i <= b.i1; ++i) row[i - b.i0] = increment(cfg, n, i, j, lat);
  }
  kajiura_filter(cfg, b.i0, b.i1, b.j0, b.j1, field);
}

void kinematic_source::evaluate_wet(const base::model_config& cfg, std::size_t n, const float* wet, int i0, int i1,
                                    const latitude_terms& lat, float* inc) const {
  // In chunks: the columns, their longitudes, then their uplifts.
  constexpr int chunk = 256;
  int cols[chunk];
  float lon[chunk], uz[chunk];
  int i = i0;
  while (i <= i1) {
    int m = 0;
    for (; i <= i1 && m < chunk; ++i)
      if (wet[i] != 0.0f && is_unevaluated(inc[i - i0])) {
        cols[m] = i;
        lon[m] = cfg.lon[std::size_t(i)];
        ++m;
      }
    uplift_cells(params_[n], lat, lon, m, uz);
    for (int k = 0; k < m; ++k) inc[cols[k] - i0] = uz[k];
  }
}

namespace {

// Whether a wet cell of the n lacks its increment, and each wet cell's
// increment added to its surface: both over whole rows of a box, built for
// the wider vectors where the processor has them (compare, convert, add and
// select, each cell as alone: the same bits).
template <class R>
[[gnu::always_inline]] inline void add_wet(const float* __restrict wet, const float* __restrict inc,
                                           R* __restrict zb, int n) {
  for (int k = 0; k < n; ++k) zb[k] = wet[k] != 0.0f ? zb[k] + R(inc[k]) : zb[k];
}

[[gnu::always_inline]] inline bool lacking(const float* __restrict wet, const float* __restrict inc, int n) {
  int any = 0;
  for (int k = 0; k < n; ++k) {
    std::uint32_t b;
    std::memcpy(&b, &inc[k], sizeof b);
    any |= int(wet[k] != 0.0f) & int(b == unevaluated);
  }
  return any != 0;
}

#define INCREMENT_LOOPS(TARGET)                                                                              \
  TARGET void add_increments(const float* wet, const float* inc, double* zb, int n) { add_wet(wet, inc, zb, n); } \
  TARGET void add_increments(const float* wet, const float* inc, float* zb, int n) { add_wet(wet, inc, zb, n); }  \
  TARGET bool lacks_increments(const float* wet, const float* inc, int n) { return lacking(wet, inc, n); }

#if defined(__x86_64__) && !defined(__AVX2__) && defined(__GNUC__) && !defined(__clang__)
INCREMENT_LOOPS(__attribute__((target("default"))))
INCREMENT_LOOPS(__attribute__((target("arch=x86-64-v3"))))
INCREMENT_LOOPS(__attribute__((target("arch=x86-64-v4"))))
#else
INCREMENT_LOOPS()
#endif
#undef INCREMENT_LOOPS

}  // namespace

template <class R>
void kinematic_source::add_row_in(const base::model_config& cfg, const base::model_state& s, int step, int j,
                                  R* zb_level) {
  const auto& w = cfg.window;
  const std::size_t o = cfg.grid.at(0, j);
  const float* wet = s.wet.data() + o;
  R* zb = zb_level + o;
  // Subfault by subfault along the row, in ascending order (which fixes the
  // rounding of each cell's sum): one increment row streams in at a time.
  // The row's latitude terms of the plane projection are formed once, when a
  // cell is first evaluated.
  latitude_terms lat{};
  bool lat_set = false;
  const auto lat_of_row = [&]() -> const latitude_terms& {
    if (!lat_set) lat = latitude_terms_of(double(cfg.lat[std::size_t(j)]));
    lat_set = true;
    return lat;
  };
  for (const int a : active_[step]) {
    const std::size_t n = std::size_t(a);
    const box& b = boxes_[n];
    if (j < b.j0 || j > b.j1) continue;
    const std::size_t row = std::size_t(j - b.j0) * std::size_t(b.i1 - b.i0 + 1);
    float* inc = cache_[n] ? cache_[n].get() + row : nullptr;
    if (inc) {
      // The wet cells not evaluated yet (at the subfault's first step, or
      // flooded since), then every wet cell's increment.
      const int cells = b.i1 - b.i0 + 1;
      if (lacks_increments(wet + b.i0, inc, cells)) {
        if (horizontal_) {
          for (int i = b.i0; i <= b.i1; ++i)
            if (wet[i] != 0.0f && is_unevaluated(inc[i - b.i0])) inc[i - b.i0] = increment(cfg, n, i, j, lat_of_row());
        } else {
          evaluate_wet(cfg, n, wet, b.i0, b.i1, lat_of_row(), inc);
        }
      }
      add_increments(wet + b.i0, inc, zb + b.i0, cells);
      continue;
    }
    for (int i = b.i0; i <= b.i1; ++i)
      if (wet[i] != 0.0f) zb[i] = zb[i] + R(increment(cfg, n, i, j, lat_of_row()));
  }
  if (silent_active_[step])
    for (int i = w.iw; i <= w.ie; ++i) zb[i] = wet[i] == 0.0f ? zb[i] : zb[i] + R(0);
}

void kinematic_source::add_row(const base::model_config& cfg, const base::model_state& s, int step, int j,
                               double* zb) {
  add_row_in(cfg, s, step, j, zb);
}

void kinematic_source::add_row(const base::model_config& cfg, const base::model_state& s, int step, int j,
                               float* zb) {
  add_row_in(cfg, s, step, j, zb);
}

void kinematic_source::apply(const base::model_config& cfg, base::model_state& s, int it) {
  prepare(cfg, it, 1);
  const auto& w = cfg.window;
  if (active_[0].empty() && !silent_active_[0]) return;
  // Rows of the window shared out among the threads (in small chunks, since
  // a subfault's first active step evaluates its uplift): each cell is read
  // and written by one thread only, along contiguous memory.  A cell dry for
  // this step (its flag set by the wet-flag stage just before) misses this
  // step's uplift for good.
#pragma omp parallel for schedule(dynamic, 4)
  for (int j = w.js; j <= w.jn; ++j) {
    if (s.is_single())
      add_row(cfg, s, 0, j, s.single.zb.data());
    else
      add_row(cfg, s, 0, j, s.zb.data());
  }
}

}  // namespace source

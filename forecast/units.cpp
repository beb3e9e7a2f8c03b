#include "forecast/units.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "runfolder/control.h"
#include "runfolder/number.h"
#include "runfolder/points.h"
#include "runfolder/gridfile.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

constexpr double deg = 3.14159265358979323846 / 180.0;
constexpr double radius_km = runfolder::km_per_degree / deg;

using runfolder::parse_finite;

}  // namespace

double distance_km(geo_point a, geo_point b) {
  const double p1 = a.lat * deg, p2 = b.lat * deg, dl = (b.lon - a.lon) * deg;
  const double h = std::pow(std::sin((p2 - p1) / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
  return 2 * radius_km * std::asin(std::min(1.0, std::sqrt(h)));
}

double azimuth_deg(geo_point a, geo_point b) {
  const double p1 = a.lat * deg, p2 = b.lat * deg, dl = (b.lon - a.lon) * deg;
  const double y = std::sin(dl) * std::cos(p2), x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  const double az = std::atan2(y, x) / deg;
  return az < 0 ? az + 360 : az;
}

geo_point move(geo_point a, double az, double km) {
  const double d = km / radius_km, p1 = a.lat * deg, t = az * deg;
  const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(t));
  const double l2 = a.lon * deg + std::atan2(std::sin(t) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
  return {p2 / deg, l2 / deg};
}

geo_point patch_centre(const base::subfault& s) {
  return move(move({s.lat, s.lon}, s.strike, s.length / 2000), s.strike + 90, s.width / 2000 * std::cos(s.dip * deg));
}

std::vector<geo_point> read_trace(const fs::path& file) {
  std::vector<geo_point> out;
  for (const auto& [n, text, f] : runfolder::read_list(file)) {
    geo_point p;
    if (f.size() != 2 || !parse_finite(f[0], p.lat) || !parse_finite(f[1], p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 360)
      throw std::runtime_error(file.string() + ": line " + std::to_string(n) + ": expected 'lat lon' in degrees, found '" +
                               text + "'");
    out.push_back(p);
  }
  if (out.size() < 2) throw std::runtime_error(file.string() + ": a trace needs at least two points 'lat lon'");
  return out;
}

std::vector<unit_source> make_units(const std::vector<geo_point>& trace, const unit_options& opt,
                                    const std::string& prefix) {
  // Cumulative length along the trace, and the point at arc length s.
  std::vector<double> at(trace.size(), 0.0);
  for (std::size_t k = 1; k < trace.size(); ++k) at[k] = at[k - 1] + distance_km(trace[k - 1], trace[k]);
  auto point_at = [&](double s) {
    std::size_t k = 1;
    while (k + 1 < trace.size() && at[k] < s) ++k;
    const double f = (s - at[k - 1]) / (at[k] - at[k - 1]);
    return move(trace[k - 1], azimuth_deg(trace[k - 1], trace[k]), f * (at[k] - at[k - 1]));
  };
  std::vector<unit_source> out;
  const int segments = int(std::floor(at.back() / opt.length_km + 1e-9));
  for (int k = 0; k < segments; ++k) {
    const geo_point a = point_at(k * opt.length_km), b = point_at((k + 1) * opt.length_km);
    const double strike = azimuth_deg(a, b);
    double depth = opt.top_km, offset = 0;
    for (std::size_t r = 0; r < opt.dips.size(); ++r) {
      const double dip = opt.dips[r];
      // The row's upper edge: the trench moved down dip (to the right of the
      // strike) by the horizontal extent of the rows above it.
      const geo_point ref = move(a, strike + 90, offset);
      char name[64];
      std::snprintf(name, sizeof name, "%s%02d%c", prefix.c_str(), k + 1, char('a' + r));
      base::subfault s;
      s.lat = std::round(ref.lat * 1e4) / 1e4;
      s.lon = std::round(ref.lon * 1e4) / 1e4;
      s.depth = std::round(depth * 1000);
      s.strike = std::round(strike * 10) / 10;
      s.dip = dip;
      s.rake = opt.rake;
      s.length = opt.length_km * 1000;
      s.width = opt.widths_km[r] * 1000;
      s.slip = opt.slip;
      s.start = 0;
      out.push_back({name, s});
      depth += opt.widths_km[r] * std::sin(dip * deg);
      offset += opt.widths_km[r] * std::cos(dip * deg);
    }
  }
  return out;
}

void write_units(const fs::path& outdir, const std::vector<unit_source>& units, const runfolder::window& w,
                 const std::string& heading) {
  std::error_code ec;
  fs::create_directories(outdir / "sources", ec);
  if (ec) throw std::runtime_error((outdir / "sources").string() + ": cannot create: " + ec.message());
  std::string table = "# " + heading +
                      "\n# Unit sources: one rectangular patch each, its cntl.txt in sources/ (reference point: the\n"
                      "# start of the upper edge; the patch dips to the right of the strike).\n"
                      "name,south,north,west,east,source\n";
  char win[64];
  std::snprintf(win, sizeof win, "%d,%d,%d,%d", w.south, w.north, w.west, w.east);
  for (const auto& u : units) {
    runfolder::write_control(outdir / "sources" / (u.name + ".txt"),
                             {"Unit source " + u.name + ": one patch of uniform slip, " + heading,
                              "lat lon: start of the upper edge; the patch dips to the right of the strike", "", "",
                              "Window below: south north west east (degrees).", "-----"},
                             w, {u.patch});
    table += u.name + "," + win + ",sources/" + u.name + ".txt\n";
  }
  runfolder::write_file(outdir / "units.csv", table);
}

}  // namespace forecast

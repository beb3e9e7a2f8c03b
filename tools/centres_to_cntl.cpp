// Builds a control file from a finite-fault model given by subfault centres
// (the layout of examples/tohoku2011/subfaults.txt): each centre is moved to
// the reference point the simulator expects (the end of the upper edge from
// which the subfault extends along strike), and start times follow a rupture
// front that spreads from the epicentre at a constant speed.
//
//   centres_to_cntl MODEL.txt S N W E EPI_LAT EPI_LON SPEED_KM_S > cntl.txt
//
// Model file: '#' lines are comments, except the one that gives the common
// strike, rake and length ("strike 193 deg, rake 90 deg, length 50000 m").
// Every other line is one down-dip row: row number, centre depth (m), width
// (m), dip (deg), then lat/lon/slip for each subfault along strike.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runfolder/control.h"
#include "runfolder/number.h"
#include "runfolder/window.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double rad = pi / 180.0;
using runfolder::km_per_degree;
using sub = runfolder::control_subfault;

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "centres_to_cntl: %s\n", msg.c_str());
  std::exit(2);
}

double number(const char* text, const char* what) {
  const auto v = runfolder::parse_finite(text);
  if (!v) die(std::string("bad ") + what + ": '" + text + "'");
  return *v;
}

// Great-circle distance in km.
double distance_km(double lat1, double lon1, double lat2, double lon2) {
  const double a = std::sin((lat2 - lat1) * rad / 2), b = std::sin((lon2 - lon1) * rad / 2);
  const double h = a * a + std::cos(lat1 * rad) * std::cos(lat2 * rad) * b * b;
  return 2.0 * 6371.0 * std::asin(std::sqrt(h));
}

// The command line's window, epicentre and rupture speed.
struct arguments {
  std::string model;
  runfolder::window window;
  double elat = 0, elon = 0, speed = 0;
};

arguments parse_arguments(char** argv) {
  arguments a;
  a.model = argv[1];
  const double s = number(argv[2], "south"), n = number(argv[3], "north");
  const double w = number(argv[4], "west"), e = number(argv[5], "east");
  for (double b : {s, n, w, e})
    if (b != std::floor(b) || std::fabs(b) > 1000) die("the window bounds must be whole degrees");
  try {
    a.window = runfolder::window_of(int(s), int(n), int(w), int(e), "command line", 0);
  } catch (const std::exception& x) {
    die(x.what());
  }
  a.elat = number(argv[6], "epicentre latitude");
  a.elon = number(argv[7], "epicentre longitude");
  a.speed = number(argv[8], "rupture speed");
  if (!(a.speed > 0)) die("the rupture speed must be positive");
  return a;
}

// The strike, rake and length shared by every subfault of the model.
struct common_geometry {
  double strike = NAN, rake = NAN, length = NAN;
};

// One subfault from its centre: up dip by half the width (horizontally to
// the left of the strike direction, and upwards), then back along strike by
// half the length.  The rupture front reaches the centre after distance /
// speed.
sub from_centre(const common_geometry& g, double cdepth, double width, double dip, double lat, double lon,
                double slip, const arguments& a) {
  const double hw = 0.5 * width / 1000.0, hl = 0.5 * g.length / 1000.0;
  const double st = g.strike * rad, dp = dip * rad;
  const double east = -hl * std::sin(st) - hw * std::cos(dp) * std::cos(st);
  const double north = -hl * std::cos(st) + hw * std::cos(dp) * std::sin(st);
  sub f;
  f.lat = lat + north / km_per_degree;
  f.lon = lon + east / (km_per_degree * std::cos(lat * rad));
  f.depth = cdepth - 0.5 * width * std::sin(dp);
  f.strike = g.strike;
  f.dip = dip;
  f.rake = g.rake;
  f.length = g.length;
  f.width = width;
  f.slip = slip;
  f.start = std::round(distance_km(a.elat, a.elon, lat, lon) / a.speed);
  return f;
}

// One down-dip row of the model: its subfaults, appended to `subs`.
void read_row(const std::string& line, int lineno, const common_geometry& g, const arguments& a,
              std::vector<sub>& subs) {
  const std::string where = a.model + ":" + std::to_string(lineno);
  std::istringstream row(line);
  int r;
  double cdepth, width, dip;
  if (!(row >> r >> cdepth >> width >> dip)) die(where + ": bad row");
  std::string triple;
  while (row >> triple) {
    double lat, lon, slip;
    if (std::sscanf(triple.c_str(), "%lf/%lf/%lf", &lat, &lon, &slip) != 3)
      die(where + ": bad lat/lon/slip '" + triple + "'");
    const sub f = from_centre(g, cdepth, width, dip, lat, lon, slip, a);
    if (f.depth < 0) die(where + ": subfault reaches above the sea floor");
    subs.push_back(f);
  }
}

std::vector<sub> read_model(const arguments& a) {
  std::ifstream in(a.model);
  if (!in) die("cannot open " + a.model);
  common_geometry g;
  std::vector<sub> subs;
  std::string line;
  int lineno = 0;
  const std::regex common(R"(strike\s+([-0-9.]+)\s*deg,\s*rake\s+([-0-9.]+)\s*deg,\s*length\s+([0-9.]+)\s*m)");
  while (std::getline(in, line)) {
    ++lineno;
    if (line.empty()) continue;
    if (line[0] == '#') {
      std::smatch m;
      if (std::regex_search(line, m, common)) {
        g.strike = std::stod(m[1]);
        g.rake = std::stod(m[2]);
        g.length = std::stod(m[3]);
      }
      continue;
    }
    if (std::isnan(g.strike)) die(a.model + ": no 'strike .. deg, rake .. deg, length .. m' line before the rows");
    read_row(line, lineno, g, a, subs);
  }
  if (subs.empty()) die(a.model + ": no subfaults");
  return subs;
}

std::array<std::string, 6> heading(const arguments& a, std::size_t count) {
  char first[512], third[256];
  std::snprintf(first, sizeof first, "2011 Tohoku-oki earthquake, %zu subfaults, converted by tools/centres_to_cntl from %s",
                count, a.model.c_str());
  std::snprintf(third, sizeof third, "by half the length. Start times: rupture front from %.2f N %.2f E at %.2f km/s.",
                a.elat, a.elon, a.speed);
  return {first, "Reference points: subfault centres moved up dip by half the width and back along strike", third,
          "Domain 120-160 E, 20-60 N at 0.05 degree.", "Window below: south north west east (degrees).",
          "------------------------------------------------------------------------------------"};
}

}  // namespace

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc != 9) {
    std::fprintf(help ? stdout : stderr, "usage: centres_to_cntl MODEL.txt S N W E EPI_LAT EPI_LON SPEED_KM_S > cntl.txt\n");
    return help ? 0 : 2;
  }
  const arguments a = parse_arguments(argv);
  const std::vector<sub> subs = read_model(a);
  const std::string text = runfolder::control_text(heading(a, subs.size()), a.window, subs, {4, 4, 1, 1, 1, 1, 1, 1, 3, 0});
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    die("cannot write the control file to standard output");
  return 0;
}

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
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runfolder/control.h"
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
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) die(std::string("bad ") + what + ": '" + text + "'");
  return v;
}

// Great-circle distance in km.
double distance_km(double lat1, double lon1, double lat2, double lon2) {
  const double a = std::sin((lat2 - lat1) * rad / 2), b = std::sin((lon2 - lon1) * rad / 2);
  const double h = a * a + std::cos(lat1 * rad) * std::cos(lat2 * rad) * b * b;
  return 2.0 * 6371.0 * std::asin(std::sqrt(h));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: centres_to_cntl MODEL.txt S N W E EPI_LAT EPI_LON SPEED_KM_S\n");
    return 2;
  }
  const std::string model = argv[1];
  const double s = number(argv[2], "south"), n = number(argv[3], "north");
  const double w = number(argv[4], "west"), e = number(argv[5], "east");
  for (double b : {s, n, w, e})
    if (b != std::floor(b) || std::fabs(b) > 1000) die("the window bounds must be whole degrees");
  runfolder::window window;
  try {
    window = runfolder::window_of(int(s), int(n), int(w), int(e), "command line", 0);
  } catch (const std::exception& x) {
    die(x.what());
  }
  const double elat = number(argv[6], "epicentre latitude"), elon = number(argv[7], "epicentre longitude");
  const double speed = number(argv[8], "rupture speed");
  if (!(speed > 0)) die("the rupture speed must be positive");

  std::ifstream in(model);
  if (!in) die("cannot open " + model);
  double strike = NAN, rake = NAN, length = NAN;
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
        strike = std::stod(m[1]);
        rake = std::stod(m[2]);
        length = std::stod(m[3]);
      }
      continue;
    }
    if (std::isnan(strike)) die(model + ": no 'strike .. deg, rake .. deg, length .. m' line before the rows");
    std::istringstream row(line);
    int r;
    double cdepth, width, dip;
    if (!(row >> r >> cdepth >> width >> dip)) die(model + ":" + std::to_string(lineno) + ": bad row");
    std::string triple;
    while (row >> triple) {
      double lat, lon, slip;
      if (std::sscanf(triple.c_str(), "%lf/%lf/%lf", &lat, &lon, &slip) != 3)
        die(model + ":" + std::to_string(lineno) + ": bad lat/lon/slip '" + triple + "'");
      // From the centre: up dip by half the width (horizontally to the left
      // of the strike direction, and upwards), then back along strike by
      // half the length.
      const double hw = 0.5 * width / 1000.0, hl = 0.5 * length / 1000.0;
      const double st = strike * rad, dp = dip * rad;
      const double east = -hl * std::sin(st) - hw * std::cos(dp) * std::cos(st);
      const double north = -hl * std::cos(st) + hw * std::cos(dp) * std::sin(st);
      sub f;
      f.lat = lat + north / km_per_degree;
      f.lon = lon + east / (km_per_degree * std::cos(lat * rad));
      f.depth = cdepth - 0.5 * width * std::sin(dp);
      f.strike = strike;
      f.dip = dip;
      f.rake = rake;
      f.length = length;
      f.width = width;
      f.slip = slip;
      // The rupture front reaches the subfault centre after distance / speed.
      f.start = std::round(distance_km(elat, elon, lat, lon) / speed);
      if (f.depth < 0) die(model + ":" + std::to_string(lineno) + ": subfault reaches above the sea floor");
      subs.push_back(f);
    }
  }
  if (subs.empty()) die(model + ": no subfaults");

  char first[512], third[256];
  std::snprintf(first, sizeof first, "2011 Tohoku-oki earthquake, %zu subfaults, converted by tools/centres_to_cntl from %s",
                subs.size(), model.c_str());
  std::snprintf(third, sizeof third, "by half the length. Start times: rupture front from %.2f N %.2f E at %.2f km/s.",
                elat, elon, speed);
  const std::array<std::string, 6> heading = {
      first, "Reference points: subfault centres moved up dip by half the width and back along strike", third,
      "Domain 120-160 E, 20-60 N at 0.05 degree.", "Window below: south north west east (degrees).",
      "------------------------------------------------------------------------------------"};
  const std::string text = runfolder::control_text(heading, window, subs, {4, 4, 1, 1, 1, 1, 1, 1, 3, 0});
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    die("cannot write the control file to standard output");
  return 0;
}

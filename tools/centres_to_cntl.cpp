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
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "runfolder/control.h"
#include "runfolder/names.h"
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

// A number of the model file, by the project's number rule.
double number(std::string_view text, const std::string& where, const char* what) {
  const auto v = runfolder::parse_finite(text);
  if (!v) die(where + ": " + what + " '" + std::string(text) + "' is not a number");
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

// The command line; nothing when the program goes on, else its exit status.
std::optional<int> parse_arguments(int argc, char** argv, arguments& a) {
  CLI::App app(std::string("Builds a ") + runfolder::control_input +
                   " on standard output from a finite-fault model given by subfault centres.",
               "centres_to_cntl");
  base::use_help_layout(app);
  app.add_option("MODEL.txt", a.model, "the model: '#' comments, one with the common strike, rake and length,\n"
                                       "then one line per down-dip row")
      ->required();
  const auto degrees = [](std::string_view t) { return base::whole_number(runfolder::parse_finite(t), -1000, 1000); };
  const auto finite = [](std::string_view t) { return runfolder::parse_finite(t); };
  const auto positive = [](std::string_view t) {
    const auto v = runfolder::parse_finite(t);
    return v && *v > 0 ? v : std::nullopt;
  };
  int bounds[4] = {0, 0, 0, 0};
  const char* names[4][2] = {{"S", "south"}, {"N", "north"}, {"W", "west"}, {"E", "east"}};
  for (int k = 0; k < 4; ++k)
    base::add_value(app, names[k][0], names[k][0], bounds[k], degrees, "a whole number of degrees",
                    std::string("the output window's ") + names[k][1] + " bound in whole degrees")
        ->required();
  base::add_value(app, "EPI_LAT", "EPI_LAT", a.elat, finite, "a latitude", "the epicentre's latitude")->required();
  base::add_value(app, "EPI_LON", "EPI_LON", a.elon, finite, "a longitude", "the epicentre's longitude")->required();
  base::add_value(app, "SPEED_KM_S", "SPEED_KM_S", a.speed, positive, "a positive speed",
                  "the rupture front's speed, km/s")
      ->required();
  if (const auto status = base::parse(app, argc, argv)) return status;
  try {
    a.window = runfolder::window_of(bounds[0], bounds[1], bounds[2], bounds[3], "command line", 0);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "centres_to_cntl: %s\n", x.what());
    return 2;
  }
  return std::nullopt;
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
  std::vector<std::string> fields;
  for (std::string f; row >> f;) fields.push_back(f);
  if (fields.size() < 4) die(where + ": bad row: a row needs its number, centre depth, width and dip");
  number(fields[0], where, "the row number");
  const double cdepth = number(fields[1], where, "the centre depth");
  const double width = number(fields[2], where, "the width");
  const double dip = number(fields[3], where, "the dip");
  for (std::size_t k = 4; k < fields.size(); ++k) {
    const std::string& triple = fields[k];
    const auto a1 = triple.find('/'), a2 = a1 == std::string::npos ? a1 : triple.find('/', a1 + 1);
    if (a2 == std::string::npos) die(where + ": bad lat/lon/slip '" + triple + "'");
    const std::string_view t(triple);
    const double lat = number(t.substr(0, a1), where, "the latitude");
    const double lon = number(t.substr(a1 + 1, a2 - a1 - 1), where, "the longitude");
    const double slip = number(t.substr(a2 + 1), where, "the slip");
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
        const std::string where = a.model + ":" + std::to_string(lineno);
        g.strike = number(m[1].str(), where, "the strike");
        g.rake = number(m[2].str(), where, "the rake");
        g.length = number(m[3].str(), where, "the length");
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
  arguments a;
  if (const auto status = parse_arguments(argc, argv, a)) return *status;
  const std::vector<sub> subs = read_model(a);
  const std::string text = runfolder::control_text(heading(a, subs.size()), a.window, subs, {4, 4, 1, 1, 1, 1, 1, 1, 3, 0});
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    die("cannot write the control file to standard output");
  return 0;
}

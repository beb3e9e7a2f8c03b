#include "driver/control.h"

#include <cfloat>
#include <cmath>
#include <sstream>

#include "base/errors.h"
#include "runfolder/input_file.h"
#include "runfolder/list_reader.h"
#include "runfolder/window.h"

namespace driver {

using base::file_error;
using base::max_subfaults;
using base::model_config;
using base::subfault;

namespace {

// The ten numbers of a subfault row, in their order.  Depth, strike, dip,
// length, width and slip enter the source in single precision: a value beyond
// that range has no single-precision form.
struct subfault_column {
  double subfault::*field;
  bool single;
};
constexpr subfault_column columns[10] = {
    {&subfault::lat, false},   {&subfault::lon, false},   {&subfault::depth, true},
    {&subfault::strike, true}, {&subfault::dip, true},    {&subfault::rake, false},
    {&subfault::length, true}, {&subfault::width, true},  {&subfault::slip, true},
    {&subfault::start, false},
};

}  // namespace

void parse_control(std::string_view text, const std::string& file, model_config& cfg) {
  runfolder::list_reader in(text, file);
  cfg.window = runfolder::read_window_line(in, file);

  in.skip_line("the line after the window bounds");
  in.skip_line("the second line after the window bounds");

  const auto cv = in.read(1, "the number of subfaults");
  const std::int32_t nflt = in.to_int(cv[0], "the number of subfaults");
  if (nflt > max_subfaults)
    throw file_error(file, "line " + std::to_string(cv[0].line) + ": " + std::to_string(nflt) +
                               " subfaults given; at most " + std::to_string(max_subfaults) +
                               " are allowed");
  cfg.nflt = nflt;
  cfg.subfaults.assign(std::size_t(std::max(nflt, 0)), subfault{});

  for (std::int32_t k = 0; k < nflt; ++k) {
    const std::string what = "subfault " + std::to_string(k + 1);
    const int first = in.line_number();
    const auto v = in.read(10, what);
    subfault& f = cfg.subfaults[std::size_t(k)];
    for (std::size_t c = 0; c < 10; ++c) {
      const double x = in.to_double(v[c], what);
      if (columns[c].single && std::fabs(x) > double(FLT_MAX))
        throw file_error(file, "line " + std::to_string(v[c].line) + ": " + runfolder::list_reader::shown(*v[c].text) +
                                   " is too large for a single-precision value (reading " + what + ")");
      f.*columns[c].field = x;
    }

    // A reference point off the globe has no place on the plane the source
    // projects the cells to; its distances would not even fit the single-
    // precision plane coordinates.
    if (!(std::fabs(f.lat) <= 90.0) || !(std::fabs(f.lon) <= 360.0)) {
      std::ostringstream m;
      m << "line " << first << ": " << what << " has its reference point off the globe (latitude "
        << f.lat << ", longitude " << f.lon << "; at most 90 and 360 in magnitude)";
      throw file_error(file, m.str());
    }
    // The dislocation solution holds in a half-space below the sea floor: a
    // fault that reaches above it has no meaning there.
    const double lower = f.depth + f.width * std::sin(f.dip * 0.017453292519943295);
    if (f.depth < 0.0 || lower < 0.0) {
      std::ostringstream m;
      m << "line " << first << ": " << what << " reaches above the sea floor (upper edge at "
        << f.depth << " m depth, lower edge at " << lower << " m)";
      throw file_error(file, m.str());
    }
  }
}

namespace {

// Largest control file read: a table of 5780 subfault lines with long
// comments stays far below it.  The bound keeps a runaway input (a huge file
// or a link to an endless one) from filling the memory; the reader holds
// every line as a string, several times the size of the text for short lines.
constexpr std::size_t max_control_bytes = std::size_t(8) << 20;

}  // namespace

void read_control(const std::filesystem::path& file, model_config& cfg) {
  const std::string name = file.filename().string();
  parse_control(runfolder::read_text(file, name, max_control_bytes, "a control file"), name, cfg);
}

}  // namespace driver

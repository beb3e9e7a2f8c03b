#include "runfolder/control.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/errors.h"
#include "runfolder/gridfile.h"
#include "runfolder/input_file.h"
#include "runfolder/list_reader.h"

namespace runfolder {

using base::file_error;
using base::max_subfaults;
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

namespace {

// The subfault table after the window line.
std::vector<subfault> read_subfault_table(list_reader& in, const std::string& file);

}  // namespace

control_record parse_control(std::string_view text, const std::string& file) {
  list_reader in(text, file);
  control_record r;
  r.window = read_window_line(in, file);
  r.subfaults = read_subfault_table(in, file);
  return r;
}

std::vector<control_subfault> parse_subfaults(std::string_view text, const std::string& file) {
  list_reader in(text, file);
  // The window's four values are read as a control file has them, but
  // neither converted nor checked.
  for (int k = 1; k <= 6; ++k) in.skip_line("heading line " + std::to_string(k));
  in.read(4, "the window bounds");
  return read_subfault_table(in, file);
}

std::vector<control_subfault> read_subfaults(const std::filesystem::path& file) {
  const std::string name = file.string();
  return parse_subfaults(read_text(file, name, max_control_bytes, "a control file"), name);
}

namespace {

std::vector<subfault> read_subfault_table(list_reader& in, const std::string& file) {
  struct {
    std::vector<subfault> subfaults;
  } r;

  in.skip_line("the line after the window bounds");
  in.skip_line("the second line after the window bounds");

  const auto cv = in.read(1, "the number of subfaults");
  const std::int32_t count = in.to_int(cv[0], "the number of subfaults");
  if (count > max_subfaults)
    throw file_error(file, "line " + std::to_string(cv[0].line) + ": " + std::to_string(count) +
                               " subfaults given; at most " + std::to_string(max_subfaults) +
                               " are allowed");
  r.subfaults.assign(std::size_t(std::max(count, 0)), subfault{});

  for (std::int32_t k = 0; k < count; ++k) {
    const std::string what = "subfault " + std::to_string(k + 1);
    const int first = in.line_number();
    const auto v = in.read(10, what);
    subfault& f = r.subfaults[std::size_t(k)];
    for (std::size_t c = 0; c < 10; ++c) {
      const double x = in.to_double(v[c], what);
      if (columns[c].single && std::fabs(x) > double(FLT_MAX))
        throw file_error(file, "line " + std::to_string(v[c].line) + ": " + list_reader::shown(*v[c].text) +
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
  return r.subfaults;
}

}  // namespace

control_record read_control(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  return parse_control(read_text(file, name, max_control_bytes, "a control file"), name);
}

namespace {

void append_number(std::string& out, double v, int decimals) {
  char buf[400];
  if (decimals == shortest) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  } else {
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    out.append(buf, std::size_t(n > 0 ? n : 0));
  }
}

}  // namespace

std::string control_text(const std::array<std::string, 6>& heading, const window& w,
                         const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& h : heading) {
    for (char c : h) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
    out += '\n';
  }
  out += std::to_string(w.south) + " " + std::to_string(w.north) + " " + std::to_string(w.west) + " " +
         std::to_string(w.east) + "    window: S N W E\n";
  out += "number of subfaults:\n";
  out += "  lat      lon      depth(m) strike dip rake length(m) width(m) slip(m) start(s)\n";
  out += std::to_string(rows.size()) + "\n";
  for (const std::string& r : rows) {
    for (char c : r) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
    out += '\n';
  }
  return out;
}

std::string control_text(const std::array<std::string, 6>& heading, const window& w,
                         const std::vector<control_subfault>& faults, const control_decimals& decimals) {
  std::vector<std::string> rows;
  rows.reserve(faults.size());
  for (const control_subfault& f : faults) {
    const double v[10] = {f.lat, f.lon, f.depth, f.strike, f.dip, f.rake, f.length, f.width, f.slip, f.start};
    std::string row;
    for (int c = 0; c < 10; ++c) {
      if (c > 0) row += ' ';
      append_number(row, v[c], decimals[std::size_t(c)]);
    }
    rows.push_back(std::move(row));
  }
  return control_text(heading, w, rows);
}

void write_control(const std::filesystem::path& path, const std::array<std::string, 6>& heading, const window& w,
                   const std::vector<control_subfault>& faults, const control_decimals& decimals) {
  write_file(path, control_text(heading, w, faults, decimals));
}

}  // namespace runfolder

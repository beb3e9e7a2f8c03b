#include "runfolder/control.h"

#include <charconv>
#include <cstdio>

#include "runfolder/gridfile.h"

namespace runfolder {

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

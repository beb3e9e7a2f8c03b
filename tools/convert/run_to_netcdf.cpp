// Writes a run folder's grids as one CF-1.8 NetCDF file.
//
//   run_to_netcdf RUN_DIR OUT.nc [--window S N W E] [--dry field|land]
//                 [--time-origin "YYYY-MM-DD hh:mm:ss"] [--allow-gaps]
//
// The window comes from RUN_DIR/cntl.txt (line 7); --window gives it for a
// folder without cntl.txt.  --time-origin (UTC) turns the time axis into
// calendar time ("seconds since" that instant).  --dry land takes only cells
// with topo.dat > 0 as dry (default field: also cells whose snapshot field
// repeats their topo.dat field).  A snapshot missing from the series is an
// error; --allow-gaps writes it as a slice of NaN instead.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/convert/common.h"
#include "tools/convert/run_export.h"

namespace {

// The usage text, on standard error after a wrong call (status 2), on
// standard output when asked for (--help).
int usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: run_to_netcdf RUN_DIR OUT.nc [--window S N W E] [--dry field|land]\n"
               "                     [--time-origin \"YYYY-MM-DD hh:mm:ss\"] [--allow-gaps]\n"
               "  --window: the output window (whole degrees), needed when RUN_DIR has no cntl.txt\n"
               "  --dry: which snapshot cells become NaN: field (default) = land and cells whose field repeats\n"
               "         their topo.dat field; land = land only\n"
               "  --time-origin: the rupture start (UTC unless a zone such as +09:00 follows), for a calendar\n"
               "                 time axis\n"
               "  --allow-gaps: write a missing snapshot as a slice of NaN (with a warning) instead of failing\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = "run_to_netcdf";
  for (int k = 1; k < argc; ++k) command += std::string(" ") + argv[k];
  std::string run_dir, out;
  convert::export_options opt;
  opt.command = command;
  try {
    for (int k = 1; k < argc; ++k) {
      const std::string a = argv[k];
      if (a == "--window") {
        if (k + 4 >= argc) return usage();
        opt.given_window = convert::parse_window({argv[k + 1], argv[k + 2], argv[k + 3], argv[k + 4]}, "--window");
        k += 4;
      } else if (a == "--dry") {
        if (k + 1 >= argc) return usage();
        const std::string v = argv[++k];
        if (v != "field" && v != "land") convert::fail("--dry", "'" + v + "' is neither field nor land");
        opt.dry_by_field = v == "field";
      } else if (a == "--time-origin") {
        if (k + 1 >= argc) return usage();
        opt.time_origin = convert::parse_time_origin(argv[++k]);
      } else if (a == "--allow-gaps") {
        opt.allow_gaps = true;
      } else if (a == "-h" || a == "--help") {
        usage(stdout);
        return 0;
      } else if (a.size() > 1 && a[0] == '-') {
        std::fprintf(stderr, "run_to_netcdf: unknown option %s\n", a.c_str());
        return usage();
      } else if (run_dir.empty()) {
        run_dir = a;
      } else if (out.empty()) {
        out = a;
      } else {
        return usage();
      }
    }
    if (run_dir.empty() || out.empty()) return usage();
    const auto s = convert::export_run(run_dir, out, opt);
    for (const auto& m : s.missing)
      std::fprintf(stderr, "run_to_netcdf: warning: %s is missing: its time slice is NaN\n", m.c_str());
    std::printf(
        "run_to_netcdf: %s -> %s: window %s (from %s), %d x %d cells, %zu time steps (%d to %d s), "
        "%zu dry values as NaN (%zu of them on sea cells)%s%s\n",
        run_dir.c_str(), out.c_str(), convert::describe(s.w).c_str(), s.window_from.c_str(), s.w.ncol, s.w.nrow,
        s.times.size(), s.times.front(), s.times.back(), s.dry, s.dry_sea, s.has_max ? "" : ", no height-max.dat",
        s.unreadable ? (", " + std::to_string(s.unreadable) + " fields of asterisks as NaN").c_str() : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "run_to_netcdf: %s\n", e.what());
    return 2;
  }
}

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
#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "runfolder/names.h"
#include "tools/convert/common.h"
#include "tools/convert/run_export.h"

namespace {

struct arguments {
  std::string run_dir, out;
  convert::export_options opt;
};

// The command line; nothing when the program goes on, else its exit status.
std::optional<int> parse_command_line(int argc, char** argv, arguments& a) {
  CLI::App app("Writes a run folder's grids as one CF-1.8 NetCDF file.", "run_to_netcdf");
  base::use_help_layout(app);
  app.add_option("RUN_DIR", a.run_dir, "the run folder")->required();
  app.add_option("OUT.nc", a.out, "the NetCDF file to write")->required();
  app.add_option_function<std::vector<std::string>>(
         "--window",
         [&a](const std::vector<std::string>& t) {
           a.opt.given_window = convert::parse_window({t[0], t[1], t[2], t[3]}, "--window");
         },
         std::string("the output window (whole degrees), needed when RUN_DIR has no ") + runfolder::control_input)
      ->expected(4)
      ->option_text("S N W E");
  base::add_value(
      app, "--dry", "field|land", a.opt.dry_by_field,
      [](std::string_view t) { return t == "field" || t == "land" ? std::optional<bool>(t == "field") : std::nullopt; },
      "field or land",
      std::string("which snapshot cells become NaN: field (default) = land and cells whose field\nrepeats their ") +
          runfolder::topo_output + " field; land = land only");
  app.add_option_function<std::string>(
         "--time-origin", [&a](const std::string& t) { a.opt.time_origin = convert::parse_time_origin(t); },
         "the rupture start (UTC unless a zone such as +09:00 follows), for a calendar\ntime axis")
      ->option_text("\"YYYY-MM-DD hh:mm:ss\"");
  app.add_flag("--allow-gaps", a.opt.allow_gaps,
               "write a missing snapshot as a slice of NaN (with a warning) instead of failing");
  return base::parse(app, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  arguments a;
  a.opt.command = "run_to_netcdf";
  for (int k = 1; k < argc; ++k) a.opt.command += std::string(" ") + argv[k];
  if (const auto status = parse_command_line(argc, argv, a)) return *status;
  try {
    const auto s = convert::export_run(a.run_dir, a.out, a.opt);
    for (const auto& m : s.missing)
      std::fprintf(stderr, "run_to_netcdf: warning: %s is missing: its time slice is NaN\n", m.c_str());
    std::printf(
        "run_to_netcdf: %s -> %s: window %s (from %s), %d x %d cells, %zu time steps (%d to %d s), "
        "%zu dry values as NaN (%zu of them on sea cells)%s%s\n",
        a.run_dir.c_str(), a.out.c_str(), convert::describe(s.w).c_str(), s.window_from.c_str(), s.w.ncol, s.w.nrow,
        s.times.size(), s.times.front(), s.times.back(), s.dry, s.dry_sea, s.has_max ? "" : (std::string(", no ") + runfolder::maximum_output).c_str(),
        s.unreadable ? (", " + std::to_string(s.unreadable) + " fields of asterisks as NaN").c_str() : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "run_to_netcdf: %s\n", e.what());
    return 2;
  }
}

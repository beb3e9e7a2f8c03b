// Imports a relief grid (elevation in metres, positive up) into the
// simulator's seafloor.topo, sampling it at the centres of the fixed domain's
// 800 x 800 cells and turning elevation into depth.
//
//   topo_import INPUT OUTPUT/seafloor.topo [--fill-depth METRES]
//               [--patch FINER_GRID [--taper CELLS]] [--registration node|cell]
//
// INPUT: NetCDF (COARDS/CF lon/lat grid), ESRI ASCII grid (.asc) or xyz text.
// Cells the grid does not cover are an error unless --fill-depth gives the
// depth to put there (positive: sea; zero or negative: land).  A patch (any
// of the same formats) replaces the input where it covers the domain, blended
// in over its outer CELLS cells so that the sea floor has no step at its edge.
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "base/command_line.h"
#include "runfolder/names.h"
#include "runfolder/number.h"
#include "runfolder/seafloor.h"
#include "tools/convert/common.h"
#include "tools/convert/relief.h"

namespace {

struct options {
  std::string input, output, patch;
  std::optional<double> fill;
  int taper = 10;
  convert::registration reg = convert::registration::unknown;
};

// The command line; nothing when the program goes on, else its exit status.
std::optional<int> parse_command_line(int argc, char** argv, options& o) {
  CLI::App app(std::string("Samples a relief grid (elevation in m, positive up) at the centres of the domain's 800 x 800\n"
                           "cells and writes their depths as ") +
                   runfolder::seafloor_input + ".",
               "topo_import");
  base::use_help_layout(app);
  app.add_option("INPUT", o.input,
                 "NetCDF lon/lat grid, ESRI ASCII grid (.asc) or xyz text (lon lat z), elevation in m")
      ->required();
  app.add_option("OUTPUT", o.output, std::string("the ") + runfolder::seafloor_input + " to write")->required();
  base::add_value(
      app, "--fill-depth", "M", o.fill,
      [](std::string_view t) { return runfolder::parse_finite(t); },
      "a depth in metres", "depth for cells the input does not cover (default: such cells are an error)");
  app.add_option("--patch", o.patch, "a finer regional grid (same formats) that replaces INPUT where it covers\n"
                                     "the domain")
      ->option_text("GRID");
  base::add_value(
      app, "--taper", "CELLS", o.taper,
      [](std::string_view t) { return base::whole_number(runfolder::parse_finite(t), 1, 200); },
      "a whole number of cells from 1 to 200", "width of the blend at the patch's edge (default 10 cells, 0.5 degree)");
  base::add_value(
      app, "--registration", "node|cell", o.reg,
      [](std::string_view t) -> std::optional<convert::registration> {
        if (t == "node") return convert::registration::node;
        if (t == "cell") return convert::registration::cell;
        return std::nullopt;
      },
      "node or cell", "for ASCII headers with a bare xll/yll: values at grid nodes or cell centres");
  return base::parse(app, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (const auto status = parse_command_line(argc, argv, o)) return *status;
  try {
    const auto grid = convert::read_relief(o.input, o.reg);
    auto d = convert::sample_domain(grid, o.fill);
    std::string patched;
    if (!o.patch.empty()) {
      const auto fine = convert::read_relief(o.patch, o.reg);
      const std::size_t n = convert::blend_patch(d, fine, o.taper);
      if (n == 0) convert::fail(o.patch, "the patch covers no cell of the domain");
      patched = ", " + std::to_string(n) + " cells from " + o.patch + " (" + fine.format + ", " +
                std::to_string(fine.lon.nodes.size()) + " x " + std::to_string(fine.lat.nodes.size()) + " nodes, " +
                (convert::finer_than_cells(fine.lon) ? "cell means" : "bilinear") + ", blended over " +
                std::to_string(o.taper) + " cells)";
    }
    runfolder::write_seafloor(o.output, d.depth);
    std::printf(
        "topo_import: %s (%s, %zu x %zu nodes, %s) -> %s: 800 x 800 cells, depth %.1f to %.1f m, %zu cells filled%s%s\n",
        o.input.c_str(), grid.format.c_str(), grid.lon.nodes.size(), grid.lat.nodes.size(),
        convert::finer_than_cells(grid.lon) ? "cell means" : "bilinear", o.output.c_str(), d.min, d.max, d.filled,
        o.fill ? (" with " + convert::show(*o.fill) + " m").c_str() : "", patched.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "topo_import: %s\n", e.what());
    return 2;
  }
}

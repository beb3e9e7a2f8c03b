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
#include <string>

#include "runfolder/seafloor.h"
#include "tools/convert/common.h"
#include "tools/convert/relief.h"

namespace {

int usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: topo_import INPUT OUTPUT/seafloor.topo [--fill-depth METRES]\n"
               "                   [--patch FINER_GRID [--taper CELLS]] [--registration node|cell]\n"
               "  INPUT, FINER_GRID: NetCDF lon/lat grid, ESRI ASCII grid (.asc) or xyz text (lon lat z), elevation in m\n"
               "  --fill-depth M     depth for cells the input does not cover (default: such cells are an error)\n"
               "  --patch GRID       a finer regional grid that replaces INPUT where it covers the domain\n"
               "  --taper CELLS      width of the blend at the patch's edge (default 10 cells, 0.5 degree)\n"
               "  --registration R   for ASCII headers with a bare xll/yll: node (values at grid nodes) or cell\n");
  return to == stderr ? 2 : 0;
}

struct options {
  std::string input, output, patch;
  std::optional<double> fill;
  int taper = 10;
  convert::registration reg = convert::registration::unknown;
};

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool option_value(int argc, char** argv, int& k, const std::string& name, std::string& value) {
  const std::string a = argv[k];
  if (a == name) {
    if (k + 1 >= argc) convert::fail(name, "needs a value");
    value = argv[++k];
    return true;
  }
  if (a.rfind(name + "=", 0) == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  try {
    for (int k = 1; k < argc; ++k) {
      const std::string a = argv[k];
      std::string value;
      if (a == "-h" || a == "--help") return usage(stdout);
      if (option_value(argc, argv, k, "--fill-depth", value)) {
        const auto v = convert::parse_number(value);
        if (!v || !std::isfinite(*v)) convert::fail("--fill-depth", "'" + value + "' is not a depth in metres");
        o.fill = *v;
      } else if (option_value(argc, argv, k, "--patch", value)) {
        o.patch = value;
      } else if (option_value(argc, argv, k, "--taper", value)) {
        const auto v = convert::parse_number(value);
        if (!v || *v < 1 || *v > 200 || *v != std::trunc(*v))
          convert::fail("--taper", "'" + value + "' is not a whole number of cells from 1 to 200");
        o.taper = int(*v);
      } else if (option_value(argc, argv, k, "--registration", value)) {
        if (value == "node")
          o.reg = convert::registration::node;
        else if (value == "cell")
          o.reg = convert::registration::cell;
        else
          convert::fail("--registration", "'" + value + "' is neither node nor cell");
      } else if (a.size() > 1 && a[0] == '-' && !convert::parse_number(a)) {
        std::fprintf(stderr, "topo_import: unknown option %s\n", a.c_str());
        return usage();
      } else if (o.input.empty()) {
        o.input = a;
      } else if (o.output.empty()) {
        o.output = a;
      } else {
        return usage();
      }
    }
    if (o.input.empty() || o.output.empty()) return usage();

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

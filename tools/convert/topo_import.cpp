// Imports a relief grid (elevation in metres, positive up) into the
// simulator's seafloor.topo, sampling it bilinearly at the centres of the
// fixed domain's 800 x 800 cells and turning elevation into depth.
//
//   topo_import INPUT OUTPUT/seafloor.topo [--fill-depth METRES]
//
// INPUT: NetCDF (COARDS/CF lon/lat grid), ESRI ASCII grid (.asc) or xyz text.
// Cells the grid does not cover are an error unless --fill-depth gives the
// depth to put there (positive: sea; zero or negative: land).
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "runfolder/seafloor.h"
#include "tools/convert/common.h"
#include "tools/convert/relief.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: topo_import INPUT OUTPUT/seafloor.topo [--fill-depth METRES]\n"
               "  INPUT: NetCDF lon/lat grid, ESRI ASCII grid (.asc) or xyz text (lon lat z), elevation in m\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  std::optional<double> fill;
  try {
    for (int k = 1; k < argc; ++k) {
      std::string a = argv[k];
      std::string value;
      if (a == "--fill-depth") {
        if (k + 1 >= argc) return usage();
        value = argv[++k];
      } else if (a.rfind("--fill-depth=", 0) == 0) {
        value = a.substr(13);
      } else if (a == "-h" || a == "--help") {
        usage();
        return 0;
      } else if (a.size() > 1 && a[0] == '-' && !convert::parse_number(a)) {
        std::fprintf(stderr, "topo_import: unknown option %s\n", a.c_str());
        return usage();
      } else if (input.empty()) {
        input = a;
        continue;
      } else if (output.empty()) {
        output = a;
        continue;
      } else {
        return usage();
      }
      const auto v = convert::parse_number(value);
      if (!v || !std::isfinite(*v)) convert::fail("--fill-depth", "'" + value + "' is not a depth in metres");
      fill = *v;
    }
    if (input.empty() || output.empty()) return usage();

    const auto grid = convert::read_relief(input);
    const auto d = convert::sample_domain(grid, fill);
    runfolder::write_seafloor(output, d.depth);
    std::printf(
        "topo_import: %s (%s, %zu x %zu nodes) -> %s: 800 x 800 cells, depth %.1f to %.1f m, %zu cells filled%s\n",
        input.c_str(), grid.format.c_str(), grid.lon.nodes.size(), grid.lat.nodes.size(), output.c_str(), d.min, d.max,
        d.filled, fill ? (" with " + convert::show(*fill) + " m").c_str() : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "topo_import: %s\n", e.what());
    return 2;
  }
}

// render RUN_DIR: maps of a run folder and the page that plays them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "viz/grid.h"
#include "viz/render.h"
#include "runfolder/number.h"

namespace {

constexpr const char* usage =
    "usage: render [--scale N] [--limit M] [--max-limit M] [--jobs N] RUN_DIR\n"
    "  Writes RUN_DIR/maps/max.png, RUN_DIR/maps/frame-NNNN.png (one per height.t-NNNN.dat,\n"
    "  NNNN = model time in s) and RUN_DIR/index.html.\n"
    "  --scale N      pixels per grid cell (default: about 850 pixels across)\n"
    "  --limit M      snapshot colours span -M..M metres (default: from height-max.dat)\n"
    "  --max-limit M  maximum-height colours span 0..M metres (default: from height-max.dat)\n"
    "  --jobs N       threads (default: OMP_NUM_THREADS, else all cores)\n";

bool number(const char* s, double& v) {
  const auto x = runfolder::parse_finite(s);
  if (x) v = *x;
  return x && *x > 0;
}

}  // namespace

int main(int argc, char** argv) {
  viz::render_options opt;
  std::string run;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    double v = 0;
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      return 0;
    }
    if (a == "--scale" || a == "--limit" || a == "--max-limit" || a == "--jobs") {
      if (k + 1 >= argc || !number(argv[k + 1], v) ||
          ((a == "--scale" || a == "--jobs") && (v != std::floor(v) || v > 64))) {
        std::cerr << "render: " << a << " needs a positive " << (a == "--scale" || a == "--jobs" ? "whole " : "")
                  << "number\n" << usage;
        return 2;
      }
      ++k;
      if (a == "--scale") opt.scale = int(v);
      else if (a == "--jobs") opt.jobs = int(v);
      else if (a == "--limit") opt.limit = v;
      else opt.max_limit = v;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "render: unknown option " << a << "\n" << usage;
      return 2;
    } else if (run.empty()) {
      run = a;
    } else {
      std::cerr << "render: one run folder at a time\n" << usage;
      return 2;
    }
  }
  if (run.empty()) {
    std::cerr << usage;
    return 2;
  }
  try {
    viz::render_run(run, opt, std::cout);
    std::cout << "Open " << (std::filesystem::path(run) / "index.html").string() << " in a web browser.\n";
  } catch (const std::exception& e) {
    std::cerr << "render: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

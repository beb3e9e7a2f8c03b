// Writes a small synthetic scenario (seafloor.topo and cntl.txt) into a run
// folder: a straight-ish coast at about 141 E with a shelf, slope, trench and
// ocean, and two thrust subfaults off the coast.
//   make_scenario RUN_DIR
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "tools/synthetic.h"

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc != 2 || help) {
    std::fprintf(help ? stdout : stderr, "usage: make_scenario RUN_DIR\n"
                                         "  Writes a small synthetic scenario (seafloor.topo, cntl.txt) into RUN_DIR.\n");
    return help ? 0 : 2;
  }
  const std::filesystem::path dir = argv[1];
  try {
    std::filesystem::create_directories(dir);
    runfolder::write_seafloor(dir / "seafloor.topo", tools::synthetic_grid());
    const runfolder::window w = runfolder::window_of(34, 42, 138, 148, "make_scenario", 0);
    std::vector<runfolder::control_subfault> faults(2);
    faults[0] = {39.000, 144.000, 8000.0, 190.0, 14.0, 90.0, 60000.0, 50000.0, 4.0, 0.0};
    faults[1] = {38.450, 143.870, 8000.0, 190.0, 14.0, 90.0, 60000.0, 50000.0, 6.0, 20.0};
    runfolder::write_control(dir / "cntl.txt", tools::synthetic_heading, w, faults, {3, 3, 1, 1, 1, 1, 1, 1, 1, 1});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_scenario: %s\n", e.what());
    return 2;
  }
  std::printf("wrote %s/seafloor.topo and %s/cntl.txt\n", dir.c_str(), dir.c_str());
  return 0;
}

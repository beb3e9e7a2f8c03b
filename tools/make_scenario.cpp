// Writes a small synthetic scenario (seafloor.topo and cntl.txt) into a run
// folder: a straight-ish coast at about 141 E with a shelf, slope, trench and
// ocean, and two thrust subfaults off the coast.
//   make_scenario RUN_DIR
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "runfolder/control.h"
#include "runfolder/names.h"
#include "runfolder/seafloor.h"
#include "tools/synthetic.h"

int main(int argc, char** argv) {
  std::string run;
  CLI::App app(std::string("Writes a small synthetic scenario (") + runfolder::seafloor_input + ", " +
                   runfolder::control_input + ") into RUN_DIR.",
               "make_scenario");
  base::use_help_layout(app);
  app.add_option("RUN_DIR", run, "the run folder (made when missing)")->required();
  if (const auto status = base::parse(app, argc, argv)) return *status;
  const std::filesystem::path dir = run;
  try {
    std::filesystem::create_directories(dir);
    runfolder::write_seafloor(dir / runfolder::seafloor_input, tools::synthetic_grid());
    const runfolder::window w = runfolder::window_of(34, 42, 138, 148, "make_scenario", 0);
    std::vector<runfolder::control_subfault> faults(2);
    faults[0] = {39.000, 144.000, 8000.0, 190.0, 14.0, 90.0, 60000.0, 50000.0, 4.0, 0.0};
    faults[1] = {38.450, 143.870, 8000.0, 190.0, 14.0, 90.0, 60000.0, 50000.0, 6.0, 20.0};
    runfolder::write_control(dir / runfolder::control_input, tools::synthetic_heading, w, faults,
                             {3, 3, 1, 1, 1, 1, 1, 1, 1, 1});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_scenario: %s\n", e.what());
    return 2;
  }
  std::printf("wrote %s/%s and %s/%s\n", dir.c_str(), runfolder::seafloor_input, dir.c_str(), runfolder::control_input);
  return 0;
}

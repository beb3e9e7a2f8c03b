// render RUN_DIR: maps of a run folder and the page that plays them.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "runfolder/names.h"
#include "runfolder/number.h"
#include "viz/netcdf_run.h"
#include "viz/render.h"

namespace {

// A positive number (runfolder's number rule).
std::optional<double> positive(std::string_view text) {
  const auto v = runfolder::parse_finite(text);
  return v && *v > 0 ? v : std::nullopt;
}

// A whole number from 1 to 64.
std::optional<int> whole_up_to_64(std::string_view text) {
  return base::whole_number(runfolder::parse_finite(text), 1, 64);
}

}  // namespace

int main(int argc, char** argv) {
  viz::render_options opt;
  std::string run;
  CLI::App app(std::string("Writes RUN_DIR/maps/max.png, RUN_DIR/maps/frame-NNNN.png (one per height.t-NNNN.dat,\n"
                           "NNNN = model time in s) and RUN_DIR/index.html.  A run file's run folder (max.nc,\n"
                           "no cntl.txt) is drawn from max.nc and snapshots.nc."),
               "render");
  base::use_help_layout(app, {{"OMP_NUM_THREADS", "threads when --jobs is not given (default: the cores the process\n"
                                                  "may use, by its CPU affinity and quota)"}});
  app.add_option("RUN_DIR", run, "the run folder of a finished run")
      ->required();
  base::add_value(app, "--scale", "N", opt.scale, whole_up_to_64, "a whole number of pixels from 1 to 64",
                  "pixels per grid cell (default: about 850 pixels across)");
  base::add_value(app, "--limit", "M", opt.limit, positive, "a positive number of metres",
                  std::string("snapshot colours span -M..M metres (default: from ") + runfolder::maximum_output +
                      " or " + viz::max_netcdf + ")");
  base::add_value(app, "--max-limit", "M", opt.max_limit, positive, "a positive number of metres",
                  std::string("maximum-height colours span 0..M metres (default: from ") + runfolder::maximum_output +
                      " or " + viz::max_netcdf + ")");
  base::add_value(app, "--jobs", "N", opt.jobs, whole_up_to_64, "a whole number of threads from 1 to 64",
                  "threads (default: OMP_NUM_THREADS, else the cores the process may use)");
  if (const auto status = base::parse(app, argc, argv)) return *status;
  try {
    viz::render_run(run, opt, std::cout);
    std::cout << "Open " << (std::filesystem::path(run) / "index.html").string() << " in a web browser.\n";
  } catch (const std::exception& e) {
    std::cerr << "render: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

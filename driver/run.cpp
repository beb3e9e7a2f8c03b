#include "driver/run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "driver/model.h"
#include "driver/stopwatch.h"
#include "output/points.h"
#include "runfolder/points.h"
#include "driver/timeloop.h"
#include "output/gridfile.h"
#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "source/reach.h"

namespace driver {

using base::file_error;
using base::model_config;
using base::model_state;

namespace {

void phase(std::FILE* out, const char* text) {
  // A blank, the text, CR LF.
  if (std::fprintf(out, " %s\r\n", text) < 0 || std::fflush(out) != 0)
    throw file_error("standard output", "write failed");
}

}  // namespace

std::optional<run_options> options_from_environment(std::FILE* err) {
  run_options o;
  const char* want = std::getenv("TSUNAMI_TIMING");
  if (want && *want && std::strcmp(want, "0") != 0) o.timing = err;
  if (const char* isa = std::getenv("TSUNAMI_ISA"); isa && *isa) {
    const int asked = propagation::parse_vector_level(isa);
    if (asked < 0) {
      std::fprintf(err, "tsunami: TSUNAMI_ISA=%s: unknown instruction set (x86-64-v2, x86-64-v3 or x86-64-v4)\n", isa);
      return std::nullopt;
    }
    if (o.vector_level != 0) o.vector_level = std::min(o.vector_level, asked);
  }
  return o;
}

int run(const std::filesystem::path& dir, std::FILE* out, std::FILE* err, int last_step,
        const run_options& options) {
  std::FILE* timing = options.timing;
  // TSUNAMI_SNAPSHOTS=0: no height.t-NNNN.dat after the initial one, for
  // programs that take what they need from height-max.dat and points.csv.
  loop_outputs outputs;
  if (const char* snaps = std::getenv("TSUNAMI_SNAPSHOTS"); snaps && *snaps) {
    if (std::strcmp(snaps, "0") != 0 && std::strcmp(snaps, "1") != 0) {
      std::fprintf(err, "tsunami: TSUNAMI_SNAPSHOTS=%s: expected 0 (no snapshot files) or 1 (all)\n", snaps);
      return 2;
    }
    outputs.snapshots = snaps[0] == '1';
  }
  try {
    stopwatch w;
    // The fixed configuration, filled by the readers and only read from then
    // on, and the state the steps advance.
    auto config = std::make_unique<model_config>();
    auto state = std::make_unique<model_state>();
    model_state& s = *state;
    {
      std::vector<float> depths;
      {
        auto topo = runfolder::open_seafloor(dir / "seafloor.topo");
        phase(out, "Reading sea floor data...");
        depths = runfolder::read_seafloor(topo.get(), "seafloor.topo");
      }
      use_control(*config, runfolder::read_control(dir / "cntl.txt"));
      phase(out, "Preparing sea floor data...");
      prepare(*config, depths);
    }
    const model_config& cfg = *config;
    // The optional points list: each point's cell by the run-folder rule on
    // the elevation field that topo.dat shows.
    std::vector<runfolder::point> points;
    std::vector<runfolder::sea_cell> cells;
    if (std::filesystem::exists(dir / runfolder::points_input)) {
      points = runfolder::read_points(dir / runfolder::points_input);
      const runfolder::window& win = cfg.window;
      const runfolder::grid topo =
          runfolder::grid_of(win, [&](int i, int j) { return base::elevation_km(cfg.depth[cfg.grid.at(i, j)]); });
      cells = runfolder::point_cells(points, win, topo, runfolder::points_input);
    }
    if (const auto warning = source::reach_warning(cfg)) std::fprintf(err, "tsunami: warning: %s\n", warning->c_str());
    phase(out, "Initialization...");
    initialise(cfg, s);
    const double reading = w.lap();
    output::write_initial(dir, cfg, s);
    std::unique_ptr<output::point_recorder> recorder;
    if (!points.empty()) recorder = std::make_unique<output::point_recorder>(dir, cfg.window, points, cells);
    outputs.points = recorder.get();
    const double initial = w.lap();
    phase(out, "Now Start Simulation...");
    if (timing) {
      std::fprintf(timing, "timing: reading and preparing the inputs   %8.3f s\n", reading);
      std::fprintf(timing, "timing: initial grid files                 %8.3f s\n", initial);
    }
    w.lap();
    time_loop(cfg, s, dir, out, last_step, timing, options.vector_level, outputs);
    const double loop = w.lap();
    output::write_maximum(dir, cfg, s);
    if (std::fflush(out) != 0) throw file_error("standard output", "write failed");
    if (timing) {
      std::fprintf(timing, "timing: time loop in all                   %8.3f s\n", loop);
      std::fprintf(timing, "timing: maximum-height file                %8.3f s\n", w.lap());
    }
    return 0;
  } catch (const file_error& e) {
    std::fflush(out);
    std::fprintf(err, "tsunami: %s\n", e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fflush(out);
    std::fprintf(err, "tsunami: out of memory\n");
    return 2;
  }
}

}  // namespace driver

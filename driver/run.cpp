#include "driver/run.h"

#include <cstring>
#include <memory>

#include "driver/bathymetry.h"
#include "driver/control.h"
#include "driver/errors.h"
#include "output/gridfile.h"
#include "propagation/timeloop.h"

namespace driver {

namespace {

void phase(std::FILE* out, const char* text) {
  // A blank, the text, CR LF.
  if (std::fprintf(out, " %s\r\n", text) < 0 || std::fflush(out) != 0)
    throw file_error("standard output", "write failed");
}

}  // namespace

int run(const std::filesystem::path& dir, std::FILE* out, std::FILE* err, int last_step) {
  try {
    auto state = std::make_unique<model_state>();
    model_state& s = *state;
    {
      auto topo = open_bathymetry(dir / "seafloor.topo");
      phase(out, "Reading sea floor data...");
      read_bathymetry(topo.get(), "seafloor.topo", s);
    }
    read_control(dir / "cntl.txt", s);
    phase(out, "Preparing sea floor data...");
    prepare(s);
    phase(out, "Initialization...");
    initialise(s);
    output::write_initial(dir, s);
    phase(out, "Now Start Simulation...");
    propagation::time_loop(s, dir, out, last_step);
    output::write_maximum(dir, s);
    if (std::fflush(out) != 0) throw file_error("standard output", "write failed");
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

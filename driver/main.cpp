// Tsunami simulator.  With no arguments it reads seafloor.topo and cntl.txt
// from the working directory and writes the grids of the run there; with
// `run RUN.toml` it runs what the run file says (any grid, any duration).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "base/command_line.h"
#include "driver/run.h"
#include "driver/run_file.h"
#include "driver/threads.h"
#include "runfolder/snapshots.h"

namespace {

const std::vector<base::environment_variable> environment = {
    {"OMP_NUM_THREADS", "threads (default: the cores the process may use, within its CPU quota)"},
    {"TSUNAMI_SNAPSHOTS", "0 leaves out height.t-NNNN.dat after the initial one (plain run)"},
    {"TSUNAMI_TIMING", "1 prints the wall time of each part of the run on standard error"},
    {"TSUNAMI_ISA", "x86-64-v2, x86-64-v3 or x86-64-v4: a lower instruction set for the sweep"},
};

// Whatever escapes a run is reported, never an abort: a message naming what
// failed and status 2.  The files already written stay as they are (every
// output is written beside its name and renamed into place when whole).
int guarded(int (*body)(void*), void* ctx) {
  try {
    return body(ctx);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "tsunami: out of memory\n");
  } catch (const std::filesystem::filesystem_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tsunami: %s\n", e.what());
  } catch (const std::system_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tsunami: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tsunami: %s\n", e.what());
  }
  return 2;
}

struct call {
  std::string run_file;
  driver::run_options options;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Runs the simulation in the working directory: reads seafloor.topo and cntl.txt, writes\n"
               "topo.dat, height.t-NNNN.dat every " + std::to_string(runfolder::snapshot_interval_s) +
                   " s of model time and height-max.dat there.\n"
               "With `run RUN.toml`, runs what the run file says (docs/run-file.md).",
               "tsunami");
  base::use_help_layout(app, environment);
  call c;
  CLI::App* run = app.add_subcommand("run", "run the grid, time, source and outputs of a run file (TOML)");
  base::use_help_layout(*run, environment);
  run->add_option("RUN.toml", c.run_file, "the run file")->required();
  if (const auto status = base::parse(app, argc, argv)) return *status;
  driver::settle_wait_policy(argv);
  driver::settle_thread_count();
  const auto options = driver::options_from_environment(stderr);
  if (!options) return 2;
  c.options = *options;
  if (run->parsed())
    return guarded([](void* p) {
      auto& x = *static_cast<call*>(p);
      return driver::run_file(x.run_file, stdout, stderr, x.options);
    }, &c);
  return guarded([](void* p) {
    auto& x = *static_cast<call*>(p);
    return driver::run(".", stdout, stderr, base::nsteps, x.options);
  }, &c);
}

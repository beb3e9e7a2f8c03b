// Tsunami simulator: reads seafloor.topo and cntl.txt from the working
// directory and writes the grids of the run there.  No arguments (but
// --help).
#include <cstdio>
#include <cstring>

#include "driver/run.h"
#include "driver/threads.h"
#include "runfolder/snapshots.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: tsunami\n"
                "  Runs the simulation in the working directory: reads seafloor.topo and cntl.txt, writes\n"
                "  topo.dat, height.t-NNNN.dat every %d s of model time and height-max.dat there.\n"
                "  OMP_NUM_THREADS: threads (default: the cores the process may use).\n",
                runfolder::snapshot_interval_s);
    return 0;
  }
  driver::settle_wait_policy(argv);
  driver::settle_thread_count();
  const auto options = driver::options_from_environment(stderr);
  if (!options) return 2;
  return driver::run(".", stdout, stderr, base::nsteps, *options);
}

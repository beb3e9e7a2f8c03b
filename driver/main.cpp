// Tsunami simulator: reads seafloor.topo and cntl.txt from the working
// directory and writes the grids of the run there.  No arguments.
#include <cstdio>

#include "driver/run.h"
#include "driver/threads.h"

int main(int, char** argv) {
  driver::settle_wait_policy(argv);
  driver::settle_thread_count();
  return driver::run(".", stdout, stderr);
}

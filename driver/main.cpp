// Tsunami simulator: reads seafloor.topo and cntl.txt from the working
// directory and writes the grids of the run there.  No arguments.
#include <cstdio>

#include "driver/run.h"

int main() { return driver::run(".", stdout, stderr); }

// ensemble: many scenarios of the simulator over one bathymetry, run on this
// machine, over hosts with GNU parallel, or as a Slurm job array, and
// summarised into one hazard summary.  The commands are in command_line.cpp.
#include "ensemble/cli/command_line.h"

int main(int argc, char** argv) { return ensemble::command_line(argc, argv); }

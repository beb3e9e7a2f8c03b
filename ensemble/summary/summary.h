// The ensemble's own checks before its summary is written, and the status
// report.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <vector>

namespace ensemble {

struct summary_options {
  bool partial = false;            // summarise what finished, marked partial
  std::vector<double> thresholds;  // empty: the defaults
};

// Writes DIR/summary/ from the scenarios' run folders.  Refuses (throws
// ensemble::error, naming the scenarios) when a scenario has not finished
// (unless partial), when a finished run's inputs changed since, and when the
// runs come from different simulators.
void summarise(const std::filesystem::path& dir, const summary_options& opt, std::ostream& log);

// A table of every scenario's state (and the Slurm jobs' states), then the
// counts; returns true when every scenario has finished.
bool print_status(const std::filesystem::path& dir, std::ostream& out);

}  // namespace ensemble

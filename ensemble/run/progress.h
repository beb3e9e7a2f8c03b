// Progress of an ensemble: counts of scenarios by state, shown as one line
// rewritten in place on a terminal, or as plain lines (one per change) when
// the output is a file or a pipe.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace ensemble {

struct state_counts {
  int done = 0, running = 0, failed = 0, queued = 0;
  int total() const { return done + running + failed + queued; }
  // Counts one scenario by its state, the one rule of every count: "done";
  // failed (counts_as_failed); "running"; any other (queued, requeued,
  // planned, changed, never run) as queued, still to run.
  void add(const std::string& state);
  bool operator==(const state_counts&) const = default;
};

// "failed", and the status report's "lost" (Slurm no longer knows the task)
// and "incomplete" (outputs changed since the run finished).
bool counts_as_failed(const std::string& state);

// "done 3 / running 2 / failed 0 / queued 7".
std::string counts_text(const state_counts& c);

// The counts, then ", elapsed 1:05, left ~2:10"; the estimate assumes the
// scenarios still to come take as long as those done.
std::string progress_text(const state_counts& c, double elapsed_s);

class progress_line {
 public:
  explicit progress_line(std::FILE* out);
  void show(const state_counts& c);  // on a terminal at most every 0.5 s; otherwise when counts change
  void note(const std::string& line);  // a line of its own (a failure), above the progress line
  void finish(const state_counts& c);
  double elapsed() const;

 private:
  std::FILE* out_;
  bool tty_;
  bool shown_ = false;
  state_counts last_{-1, -1, -1, -1};
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace ensemble

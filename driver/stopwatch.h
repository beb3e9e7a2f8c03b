// Wall-clock seconds of the parts of a run, for the breakdown a run prints
// on request (TSUNAMI_TIMING=1).  Reading the clock costs tens of
// nanoseconds, against milliseconds per step: the watches always run.
#pragma once

#include <chrono>

namespace driver {

class stopwatch {
 public:
  // Seconds since the last lap (or since the watch was made).
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return s;
  }
  // Seconds since the watch was made.
  double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
};

}  // namespace driver

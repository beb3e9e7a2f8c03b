/*
 * Advances the model step by step: each pass gives stepper::step the snapshot writer's buffer or
 * null, prints a progress line with the running maximum, and submits the buffer when one was
 * given.
 */
#include "propagation/timeloop.h"

#include <cstring>

#include "output/gridfile.h"
#include "output/snapshots.h"

namespace propagation {

void progress_line(char* out, int it, double hmax) {
  // The pieces are laid at fixed offsets and no terminating null is written.
  std::memcpy(out, "T(s):", 5);
  output::format_fixed(out + 5, 7, 1, double(it));
  out[12] = ' ';
  std::memcpy(out + 13, "max height:", 11);
  output::format_fixed(out + 24, 10, 3, hmax);
  out[34] = '\r';
  out[35] = '\n';
}

stepper::stepper(driver::model_state& s, std::size_t source_budget)
    : s_(s), m_(make_metrics(s)), src_(s, source_budget) {}

void stepper::step(double* z2) {
  src_.apply(s_, it_);
  const double top = sweep(s_, m_, ws_, z2);
  if (top > hmax_) hmax_ = top;
  ++it_;
}

double time_loop(driver::model_state& s, const std::filesystem::path& dir, std::FILE* out,
                 int last_step) {
  stepper run(s);
  output::snapshot_writer writer(dir, s.window, out);
  for (int it = 0; it <= last_step; ++it) {
    // Step 0 also divides by ten; it > 5 rules it out, so the first snapshot is step 10.
    const bool snapshot = it % 10 == 0 && it > 5;
    run.step(snapshot ? writer.buffer() : nullptr);
    char line[36];
    progress_line(line, it, run.hmax());
    writer.console(line, sizeof line);
    if (snapshot) writer.submit(it);
  }
  writer.finish();
  return run.hmax();
}

}  // namespace propagation

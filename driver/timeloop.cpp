#include "driver/timeloop.h"

#include <cstring>

#include "runfolder/field.h"
#include "output/snapshots.h"
#include "driver/stopwatch.h"
#include "propagation/wet.h"

namespace driver {

void progress_line(char* out, int it, double hmax) {
  std::memcpy(out, "T(s):", 5);
  runfolder::format_fixed(out + 5, 7, 1, double(it));
  out[12] = ' ';
  std::memcpy(out + 13, "max height:", 11);
  runfolder::format_fixed(out + 24, 10, 3, hmax);
  out[34] = '\r';
  out[35] = '\n';
}

stepper::stepper(base::model_state& s, std::size_t source_budget)
    : s_(s), m_(propagation::make_metrics(s)), src_(s, source_budget) {}

void stepper::step(double* z2) {
  stopwatch w;
  propagation::refresh_wet(s_);
  src_.apply(s_, it_);
  source_s_ += w.lap();
  const double top = propagation::sweep(s_, m_, ws_, z2);
  sweep_s_ += w.lap();
  if (top > hmax_) hmax_ = top;
  ++it_;
}

double time_loop(base::model_state& s, const std::filesystem::path& dir, std::FILE* out,
                 int last_step, std::FILE* timing) {
  stopwatch w;
  stepper run(s);
  output::snapshot_writer writer(dir, s.window, out);
  double setup = w.lap(), console = 0.0, submit = 0.0;
  for (int it = 0; it <= last_step; ++it) {
    const bool snapshot = it % 10 == 0 && it > 5;
    run.step(snapshot ? writer.buffer() : nullptr);
    w.lap();
    char line[36];
    progress_line(line, it, run.hmax());
    writer.console(line, sizeof line);
    console += w.lap();
    if (snapshot) writer.submit(it);
    submit += w.lap();
  }
  writer.finish();
  const double finish = w.lap();
  if (timing) {
    std::fprintf(timing, "timing: loop setup (source table, writer)  %8.3f s\n", setup);
    std::fprintf(timing, "timing: source stage (wet flags, uplift)   %8.3f s\n", run.source_seconds());
    std::fprintf(timing, "timing: propagation sweep                  %8.3f s\n", run.sweep_seconds());
    std::fprintf(timing, "timing: progress lines                     %8.3f s\n", console);
    std::fprintf(timing, "timing: handing over snapshots (waiting)   %8.3f s\n", submit);
    std::fprintf(timing, "timing: last snapshot (waiting)            %8.3f s\n", finish);
    std::fprintf(timing, "timing: snapshot writer busy, own thread   %8.3f s\n", writer.busy_seconds());
  }
  return run.hmax();
}

}  // namespace driver

#include "driver/timeloop.h"

#include <algorithm>

#include "driver/stopwatch.h"
#include "output/snapshots.h"
#include "propagation/wet.h"
#include "runfolder/progress.h"
#include "runfolder/snapshots.h"

namespace driver {

stepper::stepper(const base::model_config& cfg, base::model_state& s, std::size_t source_budget,
                 int vector_level)
    : cfg_(cfg),
      s_(s),
      m_(propagation::make_metrics(cfg)),
      ws_(cfg.grid, propagation::sweep_workspace::max_threads(), vector_level),
      src_(cfg, source_budget) {}

void stepper::advance(int k, double* const* snapshot, double* hmax) {
  stopwatch w;
  src_.prepare(cfg_, it_, k);
  source_s_ += w.lap();
  // The source stage of each window row of each step, called from within
  // the pass just before the row is swept.
  const propagation::row_hook hook{
      [](void* ctx, const base::model_config& cfg, const base::model_state& s, int step, int j, double* zb) {
        static_cast<source::kinematic_source*>(ctx)->add_row(cfg, s, step, j, zb);
      },
      &src_, done_, done_ctx_};
  double top[base::max_steps_per_pass];
  propagation::sweep_steps(cfg_, s_, m_, ws_, k, hook, snapshot, top);
  sweep_s_ += w.lap();
  for (int s = 0; s < k; ++s) {
    if (top[s] > hmax_) hmax_ = top[s];
    if (hmax) hmax[s] = hmax_;
  }
  it_ += k;
}

void stepper::step(double* snapshot) { advance(1, &snapshot, nullptr); }

namespace {

// Where each sweep thread's time in the passes went: the parts add up to the
// time of the steps; outside the passes only the loop's own thread works.
void print_thread_times(std::FILE* timing, const stepper& run) {
  for (int t = 0; t < run.threads(); ++t) {
    const propagation::thread_times& a = run.thread_time(t);
    std::fprintf(timing, "timing: thread %d took %ld bands and %ld wedges\n", t, a.band_count, a.wedge_count);
    std::fprintf(timing, "timing: thread %d, waking at pass starts    %8.3f s\n", t, a.waking);
    std::fprintf(timing, "timing: thread %d, bands                    %8.3f s\n", t, a.bands);
    std::fprintf(timing, "timing: thread %d, wedges                   %8.3f s\n", t, a.wedges);
    std::fprintf(timing, "timing: thread %d, waiting at pass ends     %8.3f s\n", t, a.waiting);
  }
}

}  // namespace

double time_loop(const base::model_config& cfg, base::model_state& s, const std::filesystem::path& dir,
                 std::FILE* out, int last_step, std::FILE* timing, int vector_level, loop_outputs outputs) {
  stopwatch w;
  stepper run(cfg, s, source::kinematic_source::default_budget, vector_level);
  if (timing) run.keep_thread_times();
  if (outputs.points) run.watch_rows(&output::point_recorder::row_done, outputs.points);
  double points = 0.0;
  output::snapshot_writer writer(dir, cfg.window, out);
  double setup = w.lap(), console = 0.0, submit = 0.0;
  for (int it = 0; it <= last_step; it += steps_per_pass) {
    // A pass of up to steps_per_pass steps holds at most one snapshot step
    // (they are snapshot_interval_s steps apart), which fills the writer's
    // free buffer.
    const int k = std::min(steps_per_pass, last_step - it + 1);
    double* snapshot[base::max_steps_per_pass] = {};
    int shot = -1;
    for (int s = 0; s < k; ++s)
      if (outputs.snapshots && runfolder::is_snapshot_step(it + s)) {
        shot = s;
        snapshot[s] = writer.buffer();
      }
    double hmax[base::max_steps_per_pass];
    run.advance(k, snapshot, hmax);
    w.lap();
    if (outputs.points) {
      outputs.points->write_pass(it, k);
      points += w.lap();
    }
    for (int s = 0; s < k; ++s) {
      char line[runfolder::progress_line_bytes];
      runfolder::progress_line(line, it + s, hmax[s]);
      writer.console(line, sizeof line);
      console += w.lap();
      if (s == shot) writer.submit(it + s);
      submit += w.lap();
    }
  }
  writer.finish();
  if (outputs.points) outputs.points->finish();
  const double finish = w.lap();
  if (timing) {
    std::fprintf(timing, "timing: sweep kernel %s, %d steps per pass\n",
                 propagation::vector_level_name(run.vector_level()), steps_per_pass);
    std::fprintf(timing, "timing: loop setup (source table, writer)  %8.3f s\n", setup);
    std::fprintf(timing, "timing: source tables, per pass            %8.3f s\n", run.source_seconds());
    std::fprintf(timing, "timing: steps (wet flags, uplift, sweep)   %8.3f s\n", run.sweep_seconds());
    std::fprintf(timing, "timing: progress lines                     %8.3f s\n", console);
    if (outputs.points) std::fprintf(timing, "timing: point series lines                 %8.3f s\n", points);
    std::fprintf(timing, "timing: handing over snapshots (waiting)   %8.3f s\n", submit);
    std::fprintf(timing, "timing: last snapshot (waiting)            %8.3f s\n", finish);
    std::fprintf(timing, "timing: snapshot writer busy, own thread   %8.3f s\n", writer.busy_seconds());
    print_thread_times(timing, run);
  }
  return run.hmax();
}

}  // namespace driver

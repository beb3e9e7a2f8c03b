#include "driver/timeloop.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/threads.h"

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
      &src_,
      [](void* ctx, const base::model_config& cfg, const base::model_state& s, int step, int j, float* zb) {
        static_cast<source::kinematic_source*>(ctx)->add_row(cfg, s, step, j, zb);
      },
      done_, done_ctx_};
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

namespace {

// The row watchers of a run, behind the one hook the sweep has: the point
// recorder, the loop's own watcher, and the text of a snapshot file, whose
// rows the threads that complete them format in the pass (the step `shot`
// of the pass, or none: -1).
struct watchers {
  output::point_recorder* points;
  row_watcher* other;
  output::snapshot_writer* text = nullptr;
  int shot = -1;
  static void done(void* ctx, const base::model_state& s, int step, int j, base::row_surface fz) {
    auto& w = *static_cast<watchers*>(ctx);
    if (w.points) output::point_recorder::row_done(w.points, s, step, j, fz);
    if (w.other) w.other->row_done(s, step, j, fz);
    if (step == w.shot) w.text->format_row(j);
  }
};

// "model time 3600 of 14400 s, 25 %, largest height 4.213 m, 1 min 12 s left"
void time_left_line(std::FILE* out, const base::grid& g, int it, double hmax, double wall) {
  const double done = double(it + 1) / double(g.last_step + 1);
  const double left = done > 0 ? wall * (1.0 - done) / done : 0.0;
  const long secs = std::lround(left);
  if (std::fprintf(out, "model time %.0f of %.0f s, %3.0f %%, largest height %.3f m, %ld min %02ld s left\n",
                   g.time_of(it), g.time_of(g.last_step), 100.0 * done, hmax, secs / 60, secs % 60) < 0 ||
      std::fflush(out) != 0)
    throw base::file_error("standard output", "write failed");
}

}  // namespace

double time_loop(const base::model_config& cfg, base::model_state& s, const std::filesystem::path& dir,
                 std::FILE* out, int last_step, std::FILE* timing, int vector_level, loop_outputs outputs) {
  stopwatch w, wall;
  stepper run(cfg, s, source::kinematic_source::default_budget, vector_level);
  if (timing) run.keep_thread_times();
  double points = 0.0;
  const int every = outputs.snapshot_every;
  const bool shots = every > 0 && (outputs.snapshots || outputs.sink);
  output::snapshot_writer writer(dir, cfg.window, out, outputs.snapshots, outputs.sink);
  // The text of the snapshot files: formatted by the writer's own thread
  // where the process has a core beyond the sweep's threads for it; where
  // it has not, that thread would take its time from a sweep thread (which
  // the others then wait for), so the sweep's threads format the rows they
  // complete and the writer only writes the files.  The same bytes.
  const bool text_rows = shots && outputs.snapshots && base::usable_cores() <= run.threads();
  watchers seen{outputs.points, outputs.watcher, text_rows ? &writer : nullptr};
  if (outputs.points && !outputs.watcher && !text_rows)
    run.watch_rows(&output::point_recorder::row_done, outputs.points);
  else if (outputs.points || outputs.watcher || text_rows)
    run.watch_rows(&watchers::done, &seen);
  // A pass holds at most one snapshot step (they are `every` steps apart).
  const int per_pass = shots ? std::min(steps_per_pass, every) : steps_per_pass;
  double setup = w.lap(), console = 0.0, submit = 0.0, last_line = 0.0;
  for (int it = 0; it <= last_step; it += per_pass) {
    const int k = std::min(per_pass, last_step - it + 1);
    double* snapshot[base::max_steps_per_pass] = {};
    int shot = -1;
    for (int s = 0; s < k; ++s)
      if (shots && it + s > 0 && (it + s) % every == 0) {
        shot = s;
        snapshot[s] = writer.buffer();
      }
    double hmax[base::max_steps_per_pass];
    if (outputs.watcher) outputs.watcher->pass_starts(it);
    seen.shot = text_rows ? shot : -1;
    run.advance(k, snapshot, hmax);
    w.lap();
    if (outputs.points) {
      outputs.points->write_pass(it, k);
      points += w.lap();
    }
    for (int s = 0; s < k; ++s) {
      if (outputs.step_lines) {
        char line[runfolder::progress_line_bytes];
        runfolder::progress_line(line, it + s, hmax[s]);
        writer.console(line, sizeof line);
      }
      console += w.lap();
      if (s == shot) writer.submit(cfg.grid.time_of(it + s), text_rows);
      submit += w.lap();
    }
    if (!outputs.step_lines && (wall.elapsed() - last_line >= 5.0 || it + k > last_step)) {
      last_line = wall.elapsed();
      time_left_line(out, cfg.grid, it + k - 1, hmax[k - 1], last_line);
    }
  }
  writer.finish();
  if (outputs.points) outputs.points->finish();
  const double finish = w.lap();
  if (timing) {
    std::fprintf(timing, "timing: sweep kernel %s, %d steps per pass\n",
                 propagation::vector_level_name(run.vector_level()), per_pass);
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

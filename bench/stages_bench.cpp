// Per-stage timings of one model step on the full 800 x 800 grid, with the
// synthetic coast and a 15 x 20 degree window (the size of the example's).
// Reports time per step and cell updates per second; the propagation sweep
// also reports the bandwidth it reaches for the bytes it must move.
//
//   build-bench/bench/stages_bench [--benchmark_filter=...]
// Threads: OMP_NUM_THREADS (default all cores).
#include <benchmark/benchmark.h>

#ifdef _OPENMP
#include <omp.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "driver/model.h"
#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "runfolder/gridfile.h"
#include "runfolder/window.h"
#include "propagation/sweep.h"
#include "propagation/sweep_parts.h"
#include "propagation/wet.h"
#include "driver/timeloop.h"
#include "source/kinematic.h"
#include "tests/reference/reference_model.h"
#include "tools/synthetic.h"

namespace {

constexpr double cells = 800.0 * 800.0;
// Bytes a step of the sweep must move per cell at the least: it reads the
// previous and present levels of z, u, v (6 doubles) with depth and the wet
// flag (2 singles), and writes the future level and the filtered present
// level (6 doubles).
constexpr double sweep_bytes_per_cell = 6 * 8 + 2 * 4 + 6 * 8;
// The same in single precision: the levels in float.
constexpr double sweep_bytes_per_cell_single = 6 * 4 + 2 * 4 + 6 * 4;

// The fixed configuration of the example and its state.
struct example {
  std::unique_ptr<base::model_config> cfg = std::make_unique<base::model_config>();
  std::unique_ptr<base::model_state> s = std::make_unique<base::model_state>();
};

example example_model(int subfaults) {
  example m;
  auto& [cfg, s] = m;
  std::vector<std::string> faults;
  for (int k = 0; k < subfaults; ++k)
    faults.push_back(std::to_string(39.0 - 0.4 * k) + " 144.0 8000 190 14 90 50000 40000 5 0");
  const auto window = runfolder::window_of(30, 45, 130, 150, "bench", 0);
  driver::use_control(*cfg, runfolder::parse_control(tools::control_text(window, faults), "cntl.txt"));
  driver::prepare(*cfg, tools::synthetic_grid());
  driver::initialise(*cfg, *s);
  return m;
}

// The processor's timestamp counter (0 where there is none).
std::uint64_t tsc() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return 0;
#endif
}

// The benchmark's passes of k steps, and the timestamp ticks they took.
std::uint64_t timed_passes(benchmark::State& st, const base::model_config& cfg, base::model_state& s,
                           const propagation::metrics& m, propagation::sweep_workspace& ws, int k, double* top) {
  std::uint64_t ticks = 0;
  for (auto _ : st) {
    const std::uint64_t t0 = tsc();
    propagation::sweep_steps(cfg, s, m, ws, k, propagation::row_hook{}, nullptr, top);
    ticks += tsc() - t0;
  }
  return ticks;
}

int threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// The fused propagation sweep: momentum, continuity, damping, time filter,
// maxima and the rotation of the levels.
void BM_Sweep(benchmark::State& st) {
  auto [cfg, s] = example_model(0);
  const auto m = propagation::make_metrics(*cfg);
  propagation::sweep_workspace ws(cfg->grid);
  for (auto _ : st) benchmark::DoNotOptimize(propagation::sweep(*cfg, *s, m, ws, nullptr));
  st.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["bytes/s"] = benchmark::Counter(cells * sweep_bytes_per_cell, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1024);
  st.counters["threads"] = threads();
}
BENCHMARK(BM_Sweep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Passes of range(0) steps (wet flags and sweep, no subfaults), per step:
// what temporal blocking saves against one pass per step.
void BM_StepsPerPass(benchmark::State& st) {
  auto [cfg, s] = example_model(0);
  const auto m = propagation::make_metrics(*cfg);
  propagation::sweep_workspace ws(cfg->grid);
  const int k = int(st.range(0));
  double top[base::max_steps_per_pass];
  for (auto _ : st) propagation::sweep_steps(*cfg, *s, m, ws, k, propagation::row_hook{}, nullptr, top);
  st.counters["steps/s"] = benchmark::Counter(double(k), benchmark::Counter::kIsRate);
  st.counters["threads"] = threads();
}
BENCHMARK(BM_StepsPerPass)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass of the run (4 steps, wet flags and sweep, no subfaults) with the
// kernel of each vector instruction set (range(0): 2, 3, 4 for x86-64-v2,
// -v3, -v4; a build for its own machine has its one kernel only): time and
// timestamp-counter ticks per cell-step.  Ticks count at the counter's fixed
// rate, not the core clock's, and cover every thread of the pass: core
// cycles per cell-step = ticks per cell-step x threads.  The same in single
// precision (the state and its arithmetic in float, vectors of twice the
// lanes) as BM_KernelLevelSingle.
void kernel_level_passes(benchmark::State& st, bool single) {
  auto [cfg, s] = example_model(0);
  if (single) s->to_single();
  const auto m = propagation::make_metrics(*cfg);
  const int level = int(st.range(0));
  propagation::sweep_workspace ws(cfg->grid, propagation::sweep_workspace::max_threads(), level);
  if (ws.vector_level() != level && ws.vector_level() != 0) {
    st.SkipWithError("the processor lacks this instruction set");
    return;
  }
  constexpr int k = 4;
  double top[base::max_steps_per_pass];
  const std::uint64_t ticks = timed_passes(st, *cfg, *s, m, ws, k, top);
  const double cell_steps = cells * k * double(st.iterations());
  st.counters["ticks/cell-step"] = double(ticks) / cell_steps;
  st.counters["threads"] = threads();
}

void BM_KernelLevel(benchmark::State& st) { kernel_level_passes(st, false); }
BENCHMARK(BM_KernelLevel)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KernelLevelSingle(benchmark::State& st) { kernel_level_passes(st, true); }
BENCHMARK(BM_KernelLevelSingle)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A large grid: range(0) x range(1) cells of one arc-minute on a flat sea
// 4000 m deep with an island, a Gaussian hump 1 m high and 30 km wide at its
// centre, the window the whole grid with sponge bands 20 cells wide at its
// edge; range(2): 0 classic continuity, 1 spherical.  Passes of range(3)
// steps (4 as in a run; wet flags and sweep, no source), per cell-step, with
// the bytes a single sweep would move per step (for the floor) and the
// model's bytes per cell.
struct large_model {
  std::unique_ptr<base::model_config> cfg;
  std::unique_ptr<base::model_state> s;
};

large_model large_grid(int ncol, int nrow, bool sphere) {
  base::grid g;
  const double h = 1.0 / 60;
  g.lon = base::make_axis(180.0 - 0.5 * h * (ncol - 1), h, ncol);
  g.lat = base::make_axis(-0.5 * h * (nrow - 1), h, nrow);
  g.dt = 2.0;  // within the stable limit (about 6 s) of 4000 m at 1'
  large_model m{std::make_unique<base::model_config>(g), std::make_unique<base::model_state>(g)};
  auto& cfg = *m.cfg;
  cfg.scheme = sphere ? base::scheme::spherical : base::scheme::classic;
  cfg.window = runfolder::window_in(g, std::nullopt, false, 20, "bench", "window");
  const int ic = ncol / 2, jc = nrow / 2;
  for (int j = 1; j <= nrow; ++j)
    for (int i = 1; i <= ncol; ++i) {
      const bool island = i > ncol / 4 && i < ncol / 4 + 60 && j > nrow / 4 && j < nrow / 4 + 40;
      cfg.depth[g.at(i, j)] = island ? -50.0f : 4000.0f;
    }
  driver::initialise(cfg, *m.s);
  const double r2 = (30000.0 / 1852.0) * (30000.0 / 1852.0);  // hump width in cells, squared
  for (int j = 1; j <= nrow; ++j)
    for (int i = 1; i <= ncol; ++i) {
      const double d2 = double(i - ic) * (i - ic) + double(j - jc) * (j - jc);
      if (d2 < 50 * r2) m.s->zp[g.at(i, j)] = m.s->zb[g.at(i, j)] = std::exp(-0.5 * d2 / r2);
    }
  return m;
}

// In single precision the step moves half the bytes (float levels) and the
// model holds 4 bytes per level.
void large_grid_passes(benchmark::State& st, bool single) {
  const int ncol = int(st.range(0)), nrow = int(st.range(1));
  auto [cfg, s] = large_grid(ncol, nrow, st.range(2) == 1);
  if (single) s->to_single();
  const auto m = propagation::make_metrics(*cfg);
  propagation::sweep_workspace ws(cfg->grid);
  const int k = int(st.range(3));
  double top[base::max_steps_per_pass];
  const std::uint64_t ticks = timed_passes(st, *cfg, *s, m, ws, k, top);
  const double n = double(cfg->grid.cells()), cell_steps = n * k * double(st.iterations());
  // The model: six levels, the maximum and the wet flag in the state, the
  // depth in the configuration, over the storage (the grid and its ring).
  // The sweep's scratch: each thread's rolling rows and each band's edge rows.
  const double real = single ? sizeof(float) : sizeof(double);
  const double state = 7 * real + sizeof(float), config = sizeof(float);
  const double row = double(cfg->grid.stride()) * real;
  const double scratch = row * base::max_steps_per_pass *
                         (propagation::sweep_workspace::rows::per_step * ws.threads() + 6.0 * ws.bands().count);
  st.counters["ticks/cell-step"] = double(ticks) / cell_steps;
  st.counters["cell-steps/s"] = benchmark::Counter(n * k, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["step bytes"] = n * (single ? sweep_bytes_per_cell_single : sweep_bytes_per_cell);
  st.counters["bytes/cell"] = (state + config) * double(cfg->grid.storage()) / n;
  st.counters["scratch bytes/cell"] = scratch / n;
  st.counters["threads"] = threads();
}

void BM_LargeGrid(benchmark::State& st) { large_grid_passes(st, false); }
BENCHMARK(BM_LargeGrid)
    ->Args({4000, 2500, 0, 4})
    ->Args({4000, 2500, 1, 4})
    ->Args({4000, 2500, 0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The large grid in single precision, as a run file with precision =
// "single" runs it (its own name, so that reports keep the double rows apart).
void BM_LargeGridSingle(benchmark::State& st) { large_grid_passes(st, true); }
BENCHMARK(BM_LargeGridSingle)
    ->Args({4000, 2500, 0, 8})
    ->Args({4000, 2500, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The core clock against the timestamp counter: a chain of dependent
// integer additions runs one per core cycle, so additions per tick is the
// core clock over the counter's; the counter's rate itself is taken from
// the steady clock.  Cycles per cell-step = ticks per cell-step x this ratio.
void BM_CoreClock(benchmark::State& st) {
  std::uint64_t ticks = 0, adds = 0;
  double seconds = 0;
  for (auto _ : st) {
    const auto c0 = std::chrono::steady_clock::now();
    const std::uint64_t t0 = tsc();
    std::uint64_t x = 0;
    for (int r = 0; r < 100000; ++r) {
#if defined(__x86_64__)
      asm volatile(".rept 100\n\tadd $1, %0\n\t.endr" : "+r"(x));
#endif
    }
    ticks += tsc() - t0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    adds += 100 * 100000;
    benchmark::DoNotOptimize(x);
  }
  st.counters["cycles/tick"] = double(adds) / double(ticks);
  st.counters["tick GHz"] = double(ticks) / seconds / 1e9;
}
BENCHMARK(BM_CoreClock)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same stages written plainly, one loop per stage with copies for the
// rotation (the form the first version of the model had), for comparison.
void BM_PlainStages(benchmark::State& st) {
  auto [cfg, s] = example_model(0);
  reference::model ref(*cfg, *s);
  int it = 0;
  for (auto _ : st) ref.step(it++);
  st.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainStages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Source stage with `range(0)` subfaults active whose uplift is cached: the
// wet flags of the window and the additions to zb.
void BM_SourceCached(benchmark::State& st) {
  auto [cfg, s] = example_model(int(st.range(0)));
  source::kinematic_source src(*cfg);
  propagation::refresh_wet(*cfg, *s);
  src.apply(*cfg, *s, 1);  // evaluates and caches the increments
  for (auto _ : st) {
    propagation::refresh_wet(*cfg, *s);
    src.apply(*cfg, *s, 2);
  }
  const auto& w = cfg->window;
  st.counters["cells/s"] = benchmark::Counter(double(w.cells()),
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SourceCached)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The increments of one subfault over the whole window: a prtoxy and a dc3d
// evaluation per cell (the work when a subfault becomes active).
void BM_SourceEvaluation(benchmark::State& st) {
  auto [cfg, s] = example_model(1);
  for (auto _ : st) {
    source::kinematic_source src(*cfg);
    propagation::refresh_wet(*cfg, *s);
    src.apply(*cfg, *s, 1);
  }
  const auto& w = cfg->window;
  st.counters["cells/s"] = benchmark::Counter(double(w.cells()),
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SourceEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();

// Formatting one snapshot of the window (401 x 301 fields of F9.3).
void BM_SnapshotFormat(benchmark::State& st) {
  auto [cfg, s] = example_model(0);
  std::vector<double> z(std::size_t(401 * 301));
  for (std::size_t k = 0; k < z.size(); ++k) z[k] = double(k % 2000) * 0.00137 - 1.3;
  for (auto _ : st)
    benchmark::DoNotOptimize(runfolder::grid_text(cfg->window, [&](int i, int j) { return z[std::size_t((j - 200) * 401 + (i - 200))]; }));
  st.counters["fields/s"] = benchmark::Counter(401.0 * 301, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SnapshotFormat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Formatting and writing one snapshot file.
void BM_SnapshotWrite(benchmark::State& st) {
  auto [cfg, s] = example_model(0);
  const auto dir = std::filesystem::temp_directory_path() / "tsunami-bench-write";
  std::filesystem::create_directories(dir);
  std::string text;  // kept from file to file, as the snapshot writer keeps it
  for (auto _ : st) {
    runfolder::out_file f(dir / "height.t-0010.dat");
    runfolder::fill_grid_text(text, cfg->window, [&](int i, int j) { return s->zp[base::at(i, j)]; });
    f.write(text);
    f.close();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// STREAM-like triad a = b + q c over 3 x 80 MB, the bandwidth the machine
// can move with the current number of threads.
void BM_Triad(benchmark::State& st) {
  const std::size_t n = 10'000'000;
  std::vector<double> a(n), b(n, 1.0), c(n, 2.0);
  const double q = 3.0;
  for (auto _ : st) {
#pragma omp parallel for schedule(static)
    for (std::size_t k = 0; k < n; ++k) a[k] = b[k] + q * c[k];
    benchmark::DoNotOptimize(a.data());
  }
  st.counters["bytes/s"] = benchmark::Counter(3.0 * 8 * n, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1024);
}
BENCHMARK(BM_Triad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

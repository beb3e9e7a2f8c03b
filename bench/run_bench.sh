#!/usr/bin/env bash
# Measures the simulator on this machine and writes bench/RESULTS.md.  Every
# figure comes from this one run, side by side, and is quoted as a ratio of
# runs made in the same sitting (a shared machine's load shifts absolute
# times; the load average before each run is recorded beside it):
#  - the whole Tohoku-oki example with the current build at 2 and 1 threads
#    and with the baseline (the first complete version, tag `baseline`), in
#    interleaved rounds, wall time, CPU time and peak memory, and the outputs
#    compared;
#  - the whole run against its single-sweep floor (the bytes one step must
#    move, over the STREAM-like triad of the same sitting);
#  - ns and timestamp-counter ticks per cell-step, of the whole run and of
#    the pass of each kernel level (bench/stages_bench.cpp, BM_KernelLevel);
#  - scenarios per hour for an ensemble on 2 cores: one run of 2 threads
#    against two runs of 1 thread at once, with the snapshot files and
#    without them (TSUNAMI_SNAPSHOTS=0, where the build has it);
#  - where the time of a run goes (TSUNAMI_TIMING=1), for the example and for
#    the same window without subfaults, each part beside its floor;
#  - the example at 2 threads with threads that sleep while they wait
#    (OMP_WAIT_POLICY=passive, the choice on a busy machine) against the
#    default on an idle one (they spin a while);
#  - what arithmetic on subnormal numbers costs: a diagnostic 1-thread run
#    with them flushed to zero;
#  - the whole fixed domain from a run file (sponge 20, no snapshots) in
#    double and in single precision, at 2 and 1 threads, and the kernels
#    and the 10-million-cell grid in single precision;
#  - with BENCH_LOADED=1, the example at 2 and at 1 thread while a busy loop
#    of this script's own holds one core (it is stopped afterwards);
#  - the per-stage benchmarks and the STREAM-like triad at 1 and 2 threads,
#    the core clock against the timestamp counter (for cycles per
#    cell-step), and a grid of 10 million cells against its single-sweep
#    floor;
#  - with BENCH_BEFORE=REV, the kernel and large-grid benchmarks of that
#    revision too, run alternately with the current ones (before and after
#    a change of the sweep, side by side).
# Every timed run is pinned to the cores BENCH_CPUS (default 0,1: two cores,
# as the figures are quoted for two), builds use BENCH_JOBS jobs (default 4)
# in BENCH_BUILD (default build-bench), the runs BENCH_WORK (default
# /tmp/tsunami-bench).
# Needs: cmake, g++, libbenchmark-dev, python3, GNU time (/usr/bin/time), taskset.
#   bash bench/run_bench.sh            # about 15 minutes on a quiet machine
#   BENCH_ROUNDS=3 bash bench/run_bench.sh   # more rounds of the paired runs (medians)
#   BENCH_BEFORE=HEAD~3 bash bench/run_bench.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_WORK:-/tmp/tsunami-bench}
mkdir -p "$work"
busy_pid=""
cpus=${BENCH_CPUS:-0,1}
jobs=${BENCH_JOBS:-4}
pin() { taskset -c "$cpus" "$@"; }
trap '[ -n "$busy_pid" ] && kill "$busy_pid" 2> /dev/null || true' EXIT

echo "== building the current version and the baseline"
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTSUNAMI_EXTRAS=OFF \
      -DTSUNAMI_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target tsunami stages_bench > /dev/null
# The baseline is the tag `baseline` (the first complete version, whose
# outputs already matched the reference scenario); a clone without tags finds
# the same commit by its message.  Its build is kept for the next run.
base=$(git -C "$root" rev-parse -q --verify 'baseline^{commit}' ||
       git -C "$root" log --format=%H --grep='^Simulator core' | tail -1)
if [ "$(cat "$work/baseline-build/commit" 2> /dev/null)" != "$base" ]; then
  rm -rf "$work/baseline-src" "$work/baseline-build"
  mkdir -p "$work/baseline-src"
  git -C "$root" archive "$base" | tar -x -C "$work/baseline-src"
  cmake -S "$work/baseline-src" -B "$work/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$work/baseline-build" -j "$jobs" --target tsunami > /dev/null
  echo "$base" > "$work/baseline-build/commit"
fi
exe=$build/tsunami
# BENCH_BEFORE: the stage benchmarks of another revision, built the same way.
before=""
if [ -n "${BENCH_BEFORE:-}" ]; then
  rev=$(git -C "$root" rev-parse "$BENCH_BEFORE^{commit}")
  if [ "$(cat "$work/before-build/commit" 2> /dev/null)" != "$rev" ]; then
    rm -rf "$work/before-src" "$work/before-build"
    mkdir -p "$work/before-src"
    git -C "$root" archive "$rev" | tar -x -C "$work/before-src"
    cmake -S "$work/before-src" -B "$work/before-build" -DCMAKE_BUILD_TYPE=Release -DTSUNAMI_EXTRAS=OFF \
          -DTSUNAMI_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
    cmake --build "$work/before-build" -j "$jobs" --target stages_bench > /dev/null
    echo "$rev" > "$work/before-build/commit"
  fi
  before=$work/before-build/bench/stages_bench
fi

# A fresh run folder: the example, or with `nosource` the same window
# without subfaults.
prepare() {  # dir [nosource]
  rm -rf "$1"
  mkdir -p "$1"
  gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$1/seafloor.topo"
  if [ "${2:-}" = nosource ]; then
    awk '{ print } /^number of subfaults/ { getline; print; print 0; exit }' \
      "$root/examples/tohoku2011/cntl.txt" > "$1/cntl.txt"
  else
    cp "$root/examples/tohoku2011/cntl.txt" "$1/"
  fi
}

# One timed run in a fresh folder: writes "wall user sys peak_kB" to
# $work/NAME.time, the timing lines to $work/NAME.parts, the load average
# just before the run to $work/NAME.load and the number of snapshot files
# written to $work/NAME.snaps.
timed_run() {  # name exe threads [nosource] [extra env...]
  local name=$1 bin=$2 threads=$3 kind=${4:-}
  shift 4 || shift $#
  local dir="$work/run-$name"
  prepare "$dir" "$kind"
  cut -d' ' -f1 /proc/loadavg > "$work/$name.load"
  (cd "$dir" && pin env OMP_NUM_THREADS="$threads" TSUNAMI_TIMING=1 "$@" \
     /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$bin" > stdout.txt 2> "$work/$name.parts")
  find "$dir" -maxdepth 1 -name 'height.t-*.dat' | wc -l > "$work/$name.snaps"
  echo "  $name: $(cat "$work/$name.time") (load before: $(cat "$work/$name.load"))"
}
outputs() { (cd "$work/run-$1" && cat height-max.dat height.t-6000.dat stdout.txt | sha256sum | cut -c1-16); }
# Two 1-thread runs at once, timed together: NAME.time holds the wall time
# of the pair.
pair_run() {  # name [extra env...]
  local name=$1
  shift
  cut -d' ' -f1 /proc/loadavg > "$work/$name.load"
  local t0 t1
  t0=$(date +%s.%N)
  timed_run "${name}_a" "$exe" 1 "" "$@" & timed_run "${name}_b" "$exe" 1 "" "$@" & wait
  t1=$(date +%s.%N)
  echo "$t0 $t1" | awk '{ printf "%.2f\n", $2 - $1 }' > "$work/$name.time"
}

rounds=${BENCH_ROUNDS:-1}
echo "== whole example runs: current 2 and 1 threads, baseline, $rounds round(s); load: $(cat /proc/loadavg)"
for r in $(seq 1 "$rounds"); do
  timed_run "cur2_$r" "$exe" 2
  timed_run "cur1_$r" "$exe" 1
  timed_run "base2_$r" "$work/baseline-build/tsunami" 2
  timed_run "pas2_$r" "$exe" 2 "" OMP_WAIT_POLICY=passive
done
# A diagnostic, not the program: the same 1-thread run with subnormal
# numbers flushed to zero (the processor's FTZ and DAZ modes, set by a
# preloaded library), to show what arithmetic on subnormals costs on this
# processor.  Its outputs are not compared: they need not be the program's.
if printf '#include <xmmintrin.h>\n#include <pmmintrin.h>\n__attribute__((constructor)) static void f(void) { _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON); _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON); }\n' |
   cc -O2 -shared -fPIC -x c -o "$work/ftz.so" - 2> /dev/null; then
  timed_run ftz1 "$exe" 1 "" LD_PRELOAD="$work/ftz.so"
fi
timed_run nosrc2 "$exe" 2 nosource
sha_cur=$(outputs cur2_1); sha_cur1=$(outputs cur1_1); sha_base=$(outputs base2_1)

echo "== ensemble on 2 cores: one run of 2 threads against two runs of 1 thread, with and without snapshots"
pair_run ens
timed_run nosnap2 "$exe" 2 "" TSUNAMI_SNAPSHOTS=0
pair_run ens_nosnap TSUNAMI_SNAPSHOTS=0

# The whole fixed domain through a run file (the window the whole grid,
# sponge bands of 20 cells at its edge, no snapshots, max.nc only), in double
# and in single precision, at 2 and 1 threads, alternately.
runfile_run() {  # name threads precision
  local name=$1 threads=$2 precision=$3 dir="$work/run-$1"
  prepare "$dir"
  cat > "$dir/run.toml" <<TOML
[grid]
relief = "seafloor.topo"
[time]
step_s = 1
duration_s = 6000
[source]
subfaults = "cntl.txt"
[output]
snapshot_interval_s = 0
[physics]
scheme = "classic"
sponge = 20
precision = "$precision"
TOML
  cut -d' ' -f1 /proc/loadavg > "$work/$name.load"
  (cd "$dir" && pin env OMP_NUM_THREADS="$threads" TSUNAMI_TIMING=1 \
     /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$exe" run run.toml > stdout.txt 2> "$work/$name.parts")
  echo 0 > "$work/$name.snaps"
  echo "  $name: $(cat "$work/$name.time") (load before: $(cat "$work/$name.load"))"
}
echo "== the whole fixed domain from a run file, double and single precision; load: $(cat /proc/loadavg)"
for r in $(seq 1 "$rounds"); do
  for t in 2 1; do
    runfile_run "rfdouble${t}_$r" "$t" double
    runfile_run "rfsingle${t}_$r" "$t" single
  done
done

if [ "${BENCH_LOADED:-0}" = 1 ]; then
  echo "== loaded: a busy loop holds one core"
  timeout 600 sh -c 'while :; do :; done' &
  busy_pid=$!
  timed_run load2 "$exe" 2
  timed_run load1 "$exe" 1
  kill "$busy_pid"; wait "$busy_pid" 2> /dev/null || true; busy_pid=""
fi

echo "== stage benchmarks; load: $(cat /proc/loadavg)"
# The revision before (if any) right after the current build at each thread
# count, on the same cores.
rm -f "$work"/before-*.json
for t in 1 2; do
  cut -d' ' -f1 /proc/loadavg > "$work/stages-$t.load"
  OMP_NUM_THREADS=$t pin "$build/bench/stages_bench" --benchmark_min_time=0.3 \
    --benchmark_repetitions=5 --benchmark_format=json > "$work/stages-$t.json"
  if [ -n "$before" ]; then
    cut -d' ' -f1 /proc/loadavg > "$work/before-$t.load"
    OMP_NUM_THREADS=$t pin "$before" --benchmark_filter='BM_KernelLevel|BM_LargeGrid|BM_CoreClock|BM_Triad' \
      --benchmark_min_time=0.3 --benchmark_repetitions=5 --benchmark_format=json > "$work/before-$t.json"
  fi
done
echo "  load after: $(cat /proc/loadavg)"

# The ensemble section comes from bench/ensemble_bench.sh: kept as it is.
keep=$(sed -n '/^## Ensemble throughput/,$p' "$root/bench/RESULTS.md")
python3 "$root/bench/report.py" "$work" "$root/examples/tohoku2011/cntl.txt" \
  "$sha_cur" "$sha_cur1" "$sha_base" "$rounds" > "$work/RESULTS.md"
{ cat "$work/RESULTS.md"; [ -z "$keep" ] || printf '\n%s\n' "$keep"; } > "$root/bench/RESULTS.md"
# The run folders (about 600 MB each) are not kept; the measurements are.
rm -rf "$work"/run-*
echo "wrote $root/bench/RESULTS.md"

#!/usr/bin/env bash
# Measures the simulator on this machine and writes bench/RESULTS.md.  Every
# figure comes from this one run, side by side:
#  - the whole Tohoku-oki example with the current build at 1 and 2 threads
#    and with the baseline (the first complete version), wall time, CPU time
#    and peak memory, and the outputs of both compared;
#  - where the time of a run goes (TSUNAMI_TIMING=1), for the example and for
#    the same window without subfaults, each part beside its floor;
#  - the loaded case: the example at 2 and at 1 thread while a busy loop of
#    this script's own holds one core (it is stopped afterwards);
#  - an ensemble: two runs of 1 thread at once against one run of 2 threads;
#  - the per-stage benchmarks (bench/stages_bench.cpp) and the STREAM-like
#    triad at 1 and 2 threads.
# Needs: cmake, g++, libbenchmark-dev, python3, GNU time (/usr/bin/time).
#   bash bench/run_bench.sh            # about 10 minutes; keep the machine otherwise idle
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_WORK:-/tmp/tsunami-bench}
mkdir -p "$work"
busy_pid=""
trap '[ -n "$busy_pid" ] && kill "$busy_pid" 2> /dev/null || true' EXIT

echo "== building the current version and the baseline"
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTSUNAMI_EXTRAS=OFF \
      -DTSUNAMI_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$root/build-bench" -j "$(nproc)" --target tsunami stages_bench > /dev/null
rm -rf "$work/baseline-src"
mkdir -p "$work/baseline-src"
# The baseline is the tag `baseline` (the first complete version, whose
# outputs already matched the reference scenario); a clone without tags finds
# the same commit by its message.
base=$(git -C "$root" rev-parse -q --verify 'baseline^{commit}' ||
       git -C "$root" log --format=%H --grep='^Simulator core' | tail -1)
git -C "$root" archive "$base" | tar -x -C "$work/baseline-src"
cmake -S "$work/baseline-src" -B "$work/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$work/baseline-build" -j "$(nproc)" --target tsunami > /dev/null
exe=$root/build-bench/tsunami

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
# $work/NAME.time and the timing lines to $work/NAME.parts.
timed_run() {  # name exe threads [nosource] [extra env...]
  local name=$1 bin=$2 threads=$3 kind=${4:-}
  shift 4 || shift $#
  local dir="$work/run-$name"
  prepare "$dir" "$kind"
  (cd "$dir" && env OMP_NUM_THREADS="$threads" TSUNAMI_TIMING=1 "$@" \
     /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$bin" > stdout.txt 2> "$work/$name.parts")
  echo "  $name: $(cat "$work/$name.time")"
}
outputs() { (cd "$work/run-$1" && cat height-max.dat height.t-6000.dat stdout.txt | sha256sum | cut -c1-16); }

echo "== whole example runs, quiet"
timed_run cur2 "$exe" 2
timed_run cur2v2 "$exe" 2 "" TSUNAMI_ISA=x86-64-v2
timed_run cur1 "$exe" 1
timed_run active2 "$exe" 2 "" OMP_WAIT_POLICY=active
timed_run nosrc2 "$exe" 2 nosource
timed_run base2 "$work/baseline-build/tsunami" 2
sha_cur=$(outputs cur2); sha_cur1=$(outputs cur1); sha_base=$(outputs base2)

echo "== ensemble: two runs of 1 thread at once"
timed_run ens_a "$exe" 1 & timed_run ens_b "$exe" 1 & wait

echo "== loaded: a busy loop holds one core"
timeout 600 sh -c 'while :; do :; done' &
busy_pid=$!
timed_run load2 "$exe" 2
timed_run load1 "$exe" 1
kill "$busy_pid"; wait "$busy_pid" 2> /dev/null || true; busy_pid=""

echo "== stage benchmarks"
for t in 1 2; do
  OMP_NUM_THREADS=$t "$root/build-bench/bench/stages_bench" --benchmark_min_time=0.3 \
    --benchmark_repetitions=5 --benchmark_format=json > "$work/stages-$t.json"
done

# The ensemble section comes from bench/ensemble_bench.sh: kept as it is.
keep=$(sed -n '/^## Ensemble throughput/,$p' "$root/bench/RESULTS.md")
python3 "$root/bench/report.py" "$work" "$root/examples/tohoku2011/cntl.txt" \
  "$sha_cur" "$sha_cur1" "$sha_base" > "$work/RESULTS.md"
{ cat "$work/RESULTS.md"; [ -z "$keep" ] || printf '\n%s\n' "$keep"; } > "$root/bench/RESULTS.md"
echo "wrote $root/bench/RESULTS.md"

#!/usr/bin/env bash
# Hardening job, run by .ci/run after the normal tests:
#   1. builds the libFuzzer targets of the input readers (control file, sea
#      floor, run file) with clang
#      (build-fuzz/) and runs each for a bounded time; a crash, a sanitizer
#      report, an input slower than -timeout (a hang) or memory beyond
#      -rss_limit_mb / -malloc_limit_mb (an unbounded allocation) fails the job;
#   2. builds the unit, robustness and run-folder contract tests under AddressSanitizer and
#      UndefinedBehaviorSanitizer with -fno-sanitize-recover (build-asan/) and
#      runs them with ctest, except the whole 6001-step runs.
# Environment: FUZZ_SECONDS (default 60) per fuzz target, JOBS (default 2).
# A finding is kept in build-fuzz/artifacts/<target>/; replay it with
#   build-fuzz/fuzz/<target> build-fuzz/artifacts/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}
start=$SECONDS

# Sanitizer reports end the process with a nonzero status; leaks count too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

echo "== hardening: building the fuzz targets (clang, build-fuzz/)"
mkdir -p build-fuzz
log=build-fuzz/build.log
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DTSUNAMI_FUZZ=ON -DBUILD_TESTING=OFF > $log 2>&1 || { cat $log; exit 1; }
cmake --build build-fuzz -j "$jobs" --target fuzz_control fuzz_bathymetry fuzz_bathymetry_framed fuzz_run_file \
  >> $log 2>&1 || { tail -50 $log; exit 1; }

# run_fuzzer TARGET SEED_CORPUS DICTIONARY MAX_LEN: a fresh working corpus
# seeded from fuzz/corpus (which stays untouched); prints the final coverage.
run_fuzzer() {
  local target=$1 seeds=$2 dict=$3 max_len=$4
  local work=build-fuzz/work/$target art=build-fuzz/artifacts/$target
  rm -rf "$work" "$art"
  mkdir -p "$work" "$art"
  if ! build-fuzz/fuzz/"$target" "$work" "fuzz/corpus/$seeds" -dict="fuzz/$dict" \
      -max_len="$max_len" -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=1024 -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$art/" > "build-fuzz/$target.log" 2>&1; then
    echo "FINDING in $target:" >&2
    tail -60 "build-fuzz/$target.log" >&2
    ls -l "$art" >&2
    return 1
  fi
  echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build-fuzz/$target.log" | tail -1)"
}

echo "== hardening: fuzzing, ${fuzz_seconds} s per target (after $((SECONDS - start)) s)"
# Two targets at a time, one per core.
status=0
run_fuzzer fuzz_control control control.dict 4096 & p1=$!
run_fuzzer fuzz_bathymetry bathymetry bathymetry.dict 64 & p2=$!
wait $p1 || status=1
wait $p2 || status=1
[ $status -eq 0 ] || exit 1
run_fuzzer fuzz_bathymetry_framed bathymetry_framed bathymetry.dict 64 & p1=$!
run_fuzzer fuzz_run_file run_file run_file.dict 4096 & p2=$!
wait $p1 || status=1
wait $p2 || status=1
[ $status -eq 0 ] || exit 1

echo "== hardening: unit, robustness and contract tests under ASan + UBSan (build-asan/, after $((SECONDS - start)) s)"
# Serial code (no OpenMP) and ctest -j: the same bits, both cores busy, and
# no thread pools competing with each other.
mkdir -p build-asan
log=build-asan/build.log
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" > $log 2>&1 || { cat $log; exit 1; }
cmake --build build-asan -j "$jobs" --target unit_tests robustness_tests contract_tests >> $log 2>&1 ||
  { tail -50 $log; exit 1; }
echo "== hardening: built after $((SECONDS - start)) s; running the tests"
ctest --test-dir build-asan/tests -j "$jobs" --output-on-failure --timeout 600 \
  -E '^e2e\.'

echo "== hardening: passed in $((SECONDS - start)) s"

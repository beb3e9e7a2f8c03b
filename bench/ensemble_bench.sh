#!/usr/bin/env bash
# Scenarios per hour of the ensemble's local backend on this machine, for its
# two ways of using two cores: 1 run x 2 threads against 2 runs x 1 thread.
# Both are measured in the same invocation, in alternating rounds (so that a
# change in the load of a shared machine hits both alike), each round
# running the same 2 scenarios of the example ensemble in a fresh folder.
# Prints a Markdown table for bench/RESULTS.md.
#   bash bench/ensemble_bench.sh [ROUNDS]     # default 2 rounds: 8 scenario runs
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-2}
exe=$root/build/ensemble/ensemble
[ -x "$exe" ] || { echo "build first: bash tools/setup.sh" >&2; exit 2; }
work=$(mktemp -d /tmp/ensemble-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$work/seafloor.topo"
{ grep -v '^#' "$root/examples/ensemble/scenarios.csv" | head -1
  grep -E '^(miyagi-oki-mw75|tonankai-mw81),' "$root/examples/ensemble/scenarios.csv"; } > "$work/table.csv"

declare -A total=([1x2]=0 [2x1]=0)
n=0
for r in $(seq "$rounds"); do
  for cfg in 1x2 2x1; do
    jobs=${cfg%x*} threads=${cfg#*x}
    dir=$work/$cfg-$r
    "$exe" plan "$work/table.csv" "$dir" --topo "$work/seafloor.topo" > /dev/null
    start=$(date +%s.%N)
    "$exe" run "$dir" --jobs "$jobs" --threads "$threads" > "$work/log-$cfg-$r.txt"
    t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    total[$cfg]=$(awk -v a="${total[$cfg]}" -v b="$t" 'BEGIN { print a + b }')
    echo "round $r, $cfg: 2 scenarios in $t s (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  done
  n=$((n + 2))
done
echo "| local backend | scenarios | wall time | scenarios per hour |"
echo "|---|---|---|---|"
for cfg in 1x2 2x1; do
  jobs=${cfg%x*} threads=${cfg#*x}
  printf "| %s run%s x %s thread%s | %d | %.0f s | %.0f |\n" "$jobs" "$([ "$jobs" = 1 ] || echo s)" "$threads" \
    "$([ "$threads" = 1 ] || echo s)" "$n" "${total[$cfg]}" "$(awk -v n="$n" -v t="${total[$cfg]}" 'BEGIN { print 3600 * n / t }')"
done

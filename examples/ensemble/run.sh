#!/usr/bin/env bash
# Runs the example ensemble (12 scenarios along the Japan Trench and the
# Nankai Trough) on this machine and writes its hazard summary:
#   bash examples/ensemble/run.sh [DIR] [run options of 'ensemble all']
# DIR defaults to runs/ensemble under the project root.  Run again to go on
# after an interruption: finished scenarios are kept.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${1:-$root/runs/ensemble}
[ $# -gt 0 ] && shift
exe=$root/build/ensemble/ensemble
[ -x "$exe" ] || { echo "build first: bash tools/setup.sh" >&2; exit 2; }

# The surveyed sea floor (ETOPO5 with the 1' ETOPO1 patch off Japan).
topo=$(mktemp /tmp/ensemble-seafloor.XXXXXX)
trap 'rm -f "$topo"' EXIT
bash "$root/tools/real_seafloor.sh" "$topo" > /dev/null
echo "Running the example ensemble in $dir (about 12 x 30 s of two cores)"
"$exe" all "$here/scenarios.csv" "$dir" --topo "$topo" --gauges "$here/gauges.txt" "$@"
echo
echo "Open $dir/summary/index.html in a web browser: maps of the largest height over all scenarios"
echo "and of the probability of exceeding 0.5, 1, 2 and 5 m, and the table of gauge maxima."

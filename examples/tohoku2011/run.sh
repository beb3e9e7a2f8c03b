#!/usr/bin/env bash
# Runs the 2011 Tohoku-oki example in a fresh run folder (default
# runs/tohoku2011 under the project root; give another folder as argument).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
run=${1:-$root/runs/tohoku2011}
exe=$root/build/tsunami
[ -x "$exe" ] || { echo "build first: bash tools/setup.sh" >&2; exit 2; }

rm -rf "$run"
mkdir -p "$run"
gzip -dc "$here/seafloor.topo.gz" > "$run/seafloor.topo"
cp "$here/cntl.txt" "$run/cntl.txt"
cd "$run"
echo "Running the 2011 Tohoku-oki example in $run"
start=$(date +%s)
"$exe" | tee stdout.txt | awk 'NR <= 4 || $2 % 600 == 0'
echo "Done in $(( $(date +%s) - start )) s: $(ls "$run" | grep -c '\.dat$') grid files in $run"
echo "Largest height:$(tail -1 stdout.txt | sed 's/.*height://' | tr -d '\r') m"

# Pictures of the run: tide-gauge series and plots first, so that the page
# lists them, then the maps, the animation frames and the page.
run=$(pwd)
for tool in gauges render; do
  [ -x "$root/build/viz/$tool" ] || { echo "build first: bash tools/setup.sh (no build/viz/$tool)" >&2; exit 2; }
done
"$root/build/viz/gauges" "$run" "$here/gauges.txt"
"$root/build/viz/render" "$run" | grep -v '^Open '
echo
echo "Open $run/index.html in a web browser: the animation, the maximum-height map and the gauges."
echo "Gauge plots: $run/gauges/NAME.png (series in NAME.csv); maps: $run/maps/ (max.png, frame-NNNN.png)."

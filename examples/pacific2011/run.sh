#!/usr/bin/env bash
# Runs the 2011 Tohoku-oki tsunami over the North-West Pacific (120-200 E,
# 10-60 N) on ETOPO5 (5', Debian's ferret-datasets) for four hours of model
# time, from the run file run.toml, with the series at the four DART buoys:
#   bash examples/pacific2011/run.sh [--whole-pacific] [RUN_DIR]
# RUN_DIR defaults to runs/pacific2011 under the project root.
# --whole-pacific runs whole-pacific.toml instead: the Pacific from 120 E to
# 70 W and 60 S to 62 N at 4' for 24 hours (4.7 million cells, a benchmark
# of some minutes on two cores).  Writes
# RUN_DIR/max.nc (largest height, its time, arrival time, elevation),
# RUN_DIR/snapshots.nc (the sea surface every 2 minutes) and
# RUN_DIR/points.csv (the series at the buoys), then draws the run as
# examples/tohoku2011/run.sh does: the gauges, the comparison with the four
# DART records (validation.csv) and the maps, frames and page (index.html).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
run=$root/runs/pacific2011
toml=$here/run.toml
for a in "$@"; do
  case $a in
    --whole-pacific) toml=$here/whole-pacific.toml; run=$root/runs/pacific-24h ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $a" >&2; exit 2 ;;
    *) run=$a ;;
  esac
done
exe=$root/build/tsunami
[ -x "$exe" ] || { echo "build first: bash tools/setup.sh" >&2; exit 2; }
etopo5=$(dpkg -L ferret-datasets 2>/dev/null | grep '/etopo5\.cdf$' | head -1 || true)
[ -n "$etopo5" ] && [ -f "$etopo5" ] || { echo "ETOPO5 not found: bash tools/setup.sh installs ferret-datasets" >&2; exit 2; }

rm -rf "$run"
mkdir -p "$run"
# The run file with the paths of this machine: the relief, the source and
# the points, the outputs beside it.
sed -e "s|^relief = .*|relief = \"$etopo5\"|" \
    -e "s|^subfaults = .*|subfaults = \"$root/examples/tohoku2011/cntl.txt\"|" \
    -e "s|^points = .*|points = \"$here/points.txt\"|" \
    -e "s|^dir = .*|dir = \".\"|" "$toml" > "$run/run.toml"
echo "Running the 2011 Tohoku-oki tsunami over the North-West Pacific in $run"
start=$(date +%s)
"$exe" run "$run/run.toml" | tee "$run/stdout.txt"
echo "Done in $(( $(date +%s) - start )) s"

# Pictures of the run: gauge series and plots first, so that the page lists
# them, then the comparison with the DART records, the maps, the animation
# frames and the page.  The Tohoku gauge list needs the snapshots for its
# coastal gauges; a run without them (the whole Pacific) shows the buoys of
# its points alone.
for tool in gauges validate render; do
  [ -x "$root/build/viz/$tool" ] || { echo "build first: bash tools/setup.sh (no build/viz/$tool)" >&2; exit 2; }
done
gauges=$root/examples/tohoku2011/gauges.txt
[ -f "$run/snapshots.nc" ] || gauges=$root/examples/tohoku2011/records.txt
"$root/build/viz/gauges" "$run" "$gauges"
echo
echo "Model against the DART records (validation.csv):"
"$root/build/viz/validate" "$run" "$root/examples/tohoku2011/records.txt"
echo
"$root/build/viz/render" "$run" | grep -v '^Open '
echo
shows="the animation, the maximum-height map"
[ -f "$run/snapshots.nc" ] || shows="the maximum-height map"
echo "Open $run/index.html in a web browser: $shows, the comparison with the four DART"
echo "buoys and the gauges."

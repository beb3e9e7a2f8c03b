#!/usr/bin/env bash
# Runs the 2011 Tohoku-oki example in a fresh run folder on the surveyed sea
# floor (ETOPO5 with the 1' ETOPO1 patch off Japan, built by
# tools/real_seafloor.sh), compares it with the four deep-ocean buoys that
# recorded the tsunami, and draws it:
#   bash examples/tohoku2011/run.sh [RUN_DIR] [--modelled-seafloor]
# RUN_DIR defaults to runs/tohoku2011 under the project root;
# --modelled-seafloor runs on the modelled sea floor of seafloor.topo.gz instead.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
run=$root/runs/tohoku2011
modelled=0
for a in "$@"; do
  case $a in
    --modelled-seafloor) modelled=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $a" >&2; exit 2 ;;
    *) run=$a ;;
  esac
done
exe=$root/build/tsunami
[ -x "$exe" ] || { echo "build first: bash tools/setup.sh" >&2; exit 2; }

rm -rf "$run"
mkdir -p "$run"
if [ $modelled = 1 ]; then
  gzip -dc "$here/seafloor.topo.gz" > "$run/seafloor.topo"
else
  bash "$root/tools/real_seafloor.sh" "$run/seafloor.topo"
fi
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
for tool in gauges validate render; do
  [ -x "$root/build/viz/$tool" ] || { echo "build first: bash tools/setup.sh (no build/viz/$tool)" >&2; exit 2; }
done
"$root/build/viz/gauges" "$run" "$here/gauges.txt"
echo
echo "Model against the DART records (validation.csv):"
"$root/build/viz/validate" "$run" "$here/records.txt"
echo
"$root/build/viz/render" "$run" | grep -v '^Open '
echo
echo "Open $run/index.html in a web browser: the animation, the maximum-height map, the comparison"
echo "with the four DART buoys and the gauges."
echo "Gauge plots: $run/gauges/NAME.png (series in NAME.csv); maps: $run/maps/ (max.png, frame-NNNN.png)."

#!/usr/bin/env bash
# The example's 48-unit database built with the source's opt-in terms (docs/run-file.md), for the
# rows of the ablation (docs/forecast.md): OUT/horizontal (run-horizontal.toml), OUT/kajiura (the
# Kajiura filter alone) and OUT/both, each OUT/NAME/db beside its run.toml, the surveyed sea floor
# and points.txt.  Each takes about 3.5 minutes with four units at once (JOBS, default 4).  Then:
#   HORIZONTAL_DB=OUT/horizontal/db KAJIURA_DB=OUT/kajiura/db BOTH_DB=OUT/both/db \
#     bash examples/forecast/ablation.sh OLD_DB SAME_DB NEW_DB
#   bash examples/forecast/run-terms.sh [OUT]     # OUT: runs/forecast-terms
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/runs/forecast-terms}
fc=${FORECAST:-$root/build/forecast/forecast}
[ -x "$fc" ] || { echo "build first: bash tools/setup.sh" >&2; exit 1; }
mkdir -p "$out"
if [ ! -f "$out/seafloor.topo" ]; then
  if [ -f "$root/runs/forecast/seafloor.topo" ]; then
    cp "$root/runs/forecast/seafloor.topo" "$out/seafloor.topo"
  else
    bash "$root/tools/real_seafloor.sh" "$out/seafloor.topo"
  fi
fi
"$fc" units "$out/units" --window 30,46,138,156 "$root/examples/forecast/trace.txt"
for name in horizontal kajiura both; do
  d=$out/$name
  mkdir -p "$d"
  case $name in
    horizontal) h=true k=false ;;
    kajiura) h=false k=true ;;
    both) h=true k=true ;;
  esac
  sed -e "s/^horizontal = [a-z]*/horizontal = $h/" -e "s/^kajiura = [a-z]*/kajiura = $k/" \
    "$root/examples/forecast/run-horizontal.toml" > "$d/run.toml"
  cp "$root/examples/forecast/points.txt" "$d/points.txt"
  ln -sf ../seafloor.topo "$d/seafloor.topo"
  "$fc" build "$out/units/units.csv" "$d/points.txt" "$d/db" --run-file "$d/run.toml" --jobs "${JOBS:-4}"
done

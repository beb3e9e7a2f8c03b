#!/usr/bin/env bash
# A small unit-source database for the 2011 Tohoku-oki event (8 units along the Japan Trench,
# the points of points.txt), the inversion of the detided DART records of
# examples/tohoku2011/records.txt (or of DART 21418 alone, examples/forecast/records.txt,
# where that list is missing), the prediction with its page, and with the four records the checks
# of examples/forecast/check2011.sh (their table on the page too), in runs/forecast/:
#   bash tools/setup.sh && bash examples/forecast/run.sh       # then open runs/forecast/inversion/index.html
# The database takes about 8 x 30 s of two cores; a second run reuses it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/runs/forecast}
fc=$root/build/forecast/forecast
[ -x "$fc" ] || { echo "build first: bash tools/setup.sh" >&2; exit 1; }
records=$root/examples/tohoku2011/records.txt
[ -f "$records" ] || records=$root/examples/forecast/records.txt
mkdir -p "$out"
if [ ! -f "$out/seafloor.topo" ]; then
  if [ -f "$root/tools/real_seafloor.sh" ]; then
    bash "$root/tools/real_seafloor.sh" "$out/seafloor.topo"
  else
    gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$out/seafloor.topo"
  fi
fi
"$fc" units "$out/units" --window 30,46,138,156 --dips 12,20 "$root/examples/forecast/trace.txt"
"$fc" build "$out/units/units.csv" "$root/examples/forecast/points.txt" "$out/db" --topo "$out/seafloor.topo" --jobs 2
"$fc" invert "$out/db" "$records" "$out/inversion"
"$fc" predict "$out/db" "$out/inversion/weights.csv" --records "$records"
# With the four buoys: the checks (each left out, data up to 30, 45, 60 min) on the page too.
if [ "$records" = "$root/examples/tohoku2011/records.txt" ]; then
  bash "$root/examples/forecast/check2011.sh" "$out"
fi
echo "Open $out/inversion/index.html"

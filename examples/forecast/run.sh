#!/usr/bin/env bash
# A small unit-source database for the 2011 Tohoku-oki event (48 units along the Japan Trench from 41.3 N to 36.0 N:
# 50 km along strike, a trench row 25 km wide whose top lies 1 km below the sea floor and three
# rows below it, the defaults of 'forecast units'; the points of points.txt), the inversion of the detided DART records of
# examples/tohoku2011/records.txt (or of DART 21418 alone, examples/forecast/records.txt,
# where that list is missing), the prediction with its page, and with the four records the checks
# of examples/forecast/check2011.sh (their table on the page too), in runs/forecast/:
#   bash tools/setup.sh && bash examples/forecast/run.sh       # then open runs/forecast/inversion/index.html
# Each unit runs 3 hours of model time on the fixed grid of the surveyed sea floor through the run
# file examples/forecast/run.toml (RUN_FILE=none: the plain runs of 6000 s, --topo; another run
# file, such as examples/forecast/run-horizontal.toml with the source's horizontal term, into
# another OUT, so that its units are not mixed with these); the database
# takes about 48 x 13 s of CPU (JOBS units at once, default 4: about 3 minutes in all); a second
# run reuses it.
# The inversion uses the defaults: start delays 0-180 s, damping by the L-curve, smoothing between
# neighbouring units along strike (the rows down dip free), the leading wave.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/runs/forecast}
fc=${FORECAST:-$root/build/forecast/forecast}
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
"$fc" units "$out/units" --window 30,46,138,156 "$root/examples/forecast/trace.txt"
run_file=${RUN_FILE:-$root/examples/forecast/run.toml}
if [ "$run_file" = none ]; then
  "$fc" build "$out/units/units.csv" "$root/examples/forecast/points.txt" "$out/db" --topo "$out/seafloor.topo" \
    --jobs "${JOBS:-4}"
else
  # The run file names seafloor.topo and points.txt beside it.
  cp "$run_file" "$out/run.toml"
  cp "$root/examples/forecast/points.txt" "$out/points.txt"
  "$fc" build "$out/units/units.csv" "$out/points.txt" "$out/db" --run-file "$out/run.toml" --jobs "${JOBS:-4}"
fi
"$fc" invert "$out/db" "$records" "$out/inversion"
"$fc" predict "$out/db" "$out/inversion/weights.csv" --records "$records"
# With the four buoys: the checks (each left out, data up to 30, 45, 60 min) on the page too.
if [ "$records" = "$root/examples/tohoku2011/records.txt" ]; then
  bash "$root/examples/forecast/check2011.sh" "$out"
fi
echo "Open $out/inversion/index.html"

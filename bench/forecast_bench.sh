#!/usr/bin/env bash
# The forecast's costs, measured on this machine (keep it otherwise idle):
#  - the point series: the Tohoku-oki example with 1,000 points (a 25 x 40
#    grid of deep-water points, 30-44 N, 146-150 E) against the same run
#    without points.txt, in alternating pairs, wall time medians;
#  - a database of 40 units x 1,000 points at the database's sampling (the
#    series made up, shaped like unit responses: see forecast_synthetic_db):
#    its size, and the wall time of 'forecast predict' (reading the file
#    included) and of 'forecast invert' on four stations, without and with
#    the phase correction (--phase-correction).
#   bash bench/forecast_bench.sh [BUILD_DIR] [PAIRS]   # defaults: build, 3 pairs (about 6 minutes)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pairs=${2:-3}
work=${BENCH_WORK:-/tmp/tsunami-forecast-bench}
rm -rf "$work"
mkdir -p "$work/plain" "$work/points"
for d in plain points; do
  gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$work/$d/seafloor.topo"
  cp "$root/examples/tohoku2011/cntl.txt" "$work/$d/"
done
awk 'BEGIN { for (i = 0; i < 25; ++i) for (j = 0; j < 40; ++j) printf "P%04d %.2f %.2f\n", 40 * i + j, 30 + 0.56 * i, 146 + 0.1 * j }' \
  > "$work/points/points.txt"

wall() {  # wall seconds of one run in folder $1; its CPU seconds (user + system) into $1/cpu
  local s e
  s=$(date +%s.%N)
  (cd "$1" && /usr/bin/time -f '%U %S' -o cpu.raw "$build/tsunami" > stdout.txt)
  e=$(date +%s.%N)
  awk '{ print $1 + $2 }' "$1/cpu.raw" >> "$1/cpu"
  echo "$e - $s" | bc -l
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
plain=() points=()
for ((k = 0; k < pairs; ++k)); do
  plain+=("$(wall "$work/plain")")
  points+=("$(wall "$work/points")")
done
mp=$(printf '%s\n' "${plain[@]}" | median)
mq=$(printf '%s\n' "${points[@]}" | median)
cmp -s "$work/plain/height-max.dat" "$work/points/height-max.dat" || { echo "outputs differ" >&2; exit 1; }
echo "point series: without points ${plain[*]} s (median $mp), with 1000 points ${points[*]} s (median $mq):" \
     "$(echo "100 * ($mq - $mp) / $mp" | bc -l | xargs printf '%+.1f') %; points.csv $(stat -c %s "$work/points/points.csv") bytes"
# The points' own share of the loop, as the run accounts for it: the lines
# formatted and written between the passes.
(cd "$work/points" && TSUNAMI_TIMING=1 "$build/tsunami" > /dev/null 2> timing.txt)
awk '/point series lines/ { p = $(NF - 1) } /steps \(wet flags/ { s = $(NF - 1) }
     END { printf "point series lines (TSUNAMI_TIMING): %.3f s, %.1f %% of the %.3f s of the steps\n", p, 100 * p / s, s }' \
  "$work/points/timing.txt"
cp=$(median < "$work/plain/cpu") cq=$(median < "$work/points/cpu")
echo "CPU time (user + system): without points $(tr '\n' ' ' < "$work/plain/cpu")s (median $cp)," \
     "with 1000 points $(tr '\n' ' ' < "$work/points/cpu")s (median $cq): $(echo "100 * ($cq - $cp) / $cp" | bc -l | xargs printf '%+.1f') %"

"$build/forecast/tests/forecast_synthetic_db" "$work/db.nc" "$work/records" 40 1000
echo "database of 40 units x 1000 points x 601 times: $(stat -c %s "$work/db.nc") bytes"
s=$(date +%s.%N)
"$build/forecast/forecast" invert "$work/db.nc" "$work/records/records.txt" "$work/inv" > /dev/null
e=$(date +%s.%N)
echo "forecast invert (4 stations, 40 units): $(echo "$e - $s" | bc -l | xargs printf '%.3f') s"
for k in 1 2 3; do
  s=$(date +%s.%N)
  "$build/forecast/forecast" predict "$work/db.nc" "$work/inv/weights.csv" --out "$work/pred" > /dev/null
  e=$(date +%s.%N)
  echo "forecast predict (40 units x 1000 points, reading included, page written): $(echo "$e - $s" | bc -l | xargs printf '%.3f') s"
done
# The phase correction of the elastic Earth's delay: in the inversion the
# stations' series only, in the prediction every series.
phase=$root/examples/forecast/dispersion-flat-1pct.txt
s=$(date +%s.%N)
"$build/forecast/forecast" invert "$work/db.nc" "$work/records/records.txt" "$work/inv-phase" --phase-correction "$phase" \
  > /dev/null
e=$(date +%s.%N)
echo "forecast invert --phase-correction (4 stations, 40 units): $(echo "$e - $s" | bc -l | xargs printf '%.3f') s"
s=$(date +%s.%N)
"$build/forecast/forecast" predict "$work/db.nc" "$work/inv-phase/weights.csv" --out "$work/pred-phase" > /dev/null
e=$(date +%s.%N)
echo "forecast predict, phase-corrected (40 units x 1000 points): $(echo "$e - $s" | bc -l | xargs printf '%.3f') s"

#!/usr/bin/env bash
# A small unit-source database of real runs, end to end: two unit sources off
# Miyagi (one 100 km segment, rows at 12 and 20 degrees) on the example's sea
# floor and four points; built through the local pool (and through Slurm when
# a node answers: the same database.nc bytes); the simulator's linearity (a
# run of both units with slips 1.5 and 0.5 against 1.5 G1 + 0.5 G2); the
# inversion of records made from that run, which must give 1.5 and 0.5 back;
# a held-out station; and the prediction with its page (and a checks table on it).
# The scheme is linear in the amplitude but not additive to rounding: each
# continuity flux takes the total depth of its upwind cell, chosen by the sign
# of the velocity, and where two sources drive opposite velocities through a
# face the sum takes another cell's depth than each alone.  Measured here: at
# most 2.3 % of the peak over the leading wave at the deep points, so the
# tolerances below are 5 % (docs/forecast.md).
#   pipeline_e2e.sh FORECAST TSUNAMI FORECAST_LINEARITY WORK_DIR
set -euo pipefail
forecast=$1 tsunami=$2 linearity=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$work/seafloor.topo"
printf '# a piece of the Japan Trench\n38.6 143.95\n37.6 143.75\n' > "$work/miyagi.txt"
"$forecast" units "$work/units" --window 36,41,140,147 --length-km 100 --width-km 50 --top-km 5 --dips 12,20 \
  "$work/miyagi.txt"
cat > "$work/points.txt" <<'TXT'
# deep water east of the trench, the outer slope, far south-east, and the Onagawa coast
T1 38.20 144.60
T2 39.50 144.20
S1 37.00 146.00
C1 38.23 141.68
TXT

"$forecast" build "$work/units/units.csv" "$work/points.txt" "$work/db" --topo "$work/seafloor.topo" --jobs 2 --threads 1
[ -f "$work/db/database.nc" ] || fail "no database.nc"
if command -v sinfo > /dev/null && sinfo -h -o %t 2> /dev/null | grep -qx idle; then
  "$forecast" build "$work/units/units.csv" "$work/points.txt" "$work/db-slurm" --topo "$work/seafloor.topo" \
    --backend slurm --jobs 2 --threads 1
  cmp "$work/db/database.nc" "$work/db-slurm/database.nc" || fail "the local pool and Slurm gave different databases"
  echo "local pool and Slurm: identical database.nc"
fi
# Resumption: a second build runs nothing and writes the same file.
cp "$work/db/database.nc" "$work/first.nc"
"$forecast" build "$work/units/units.csv" "$work/points.txt" "$work/db" --topo "$work/seafloor.topo" --jobs 2 \
  --threads 1 > "$work/again.txt"
grep "0 ran, 0 failed, 2 finished before" "$work/again.txt" || fail "a second build ran units again"
cmp "$work/first.nc" "$work/db/database.nc" || fail "a resumed build changed the database"

# Both units in one run, slips 1.5 and 0.5.
mkdir -p "$work/both"
cp "$work/seafloor.topo" "$work/points.txt" "$work/both/"
a=$work/units/sources/miyagi01a.txt b=$work/units/sources/miyagi01b.txt
{
  head -n 9 "$a"
  echo 2
  awk 'NR == 11 { $9 = 1.5; print }' "$a"
  awk 'NR == 11 { $9 = 0.5; print }' "$b"
} > "$work/both/cntl.txt"
(cd "$work/both" && TSUNAMI_SNAPSHOTS=0 OMP_NUM_THREADS=1 "$tsunami" > stdout.txt)
runs=$work/db/units/runs
"$linearity" "$work/both/points.csv" "$runs/miyagi01a/points.csv" "$runs/miyagi01b/points.csv" 1.5 0.5 1000 1200 \
  0.05 | tee "$work/linearity.txt" || fail "the leading wave is not additive to 5 % of its peak at the deep points"

# Records of the deep points from that run, every 15 s; the inversion gives the slips back.
: > "$work/records.txt"
for p in T1 T2 S1; do
  col=$(head -n 100 "$work/both/points.csv" | grep '^t_s,' | tr ',' '\n' | grep -nx "$p" | cut -d: -f1)
  grep -v '^#' "$work/both/points.csv" | awk -F, -v c="$col" 'NR > 1 && $1 % 15 == 0 { print $1, $c }' > "$work/$p.txt"
  grep "^$p " "$work/points.txt" | awk -v f="$p.txt" '{ print $1, $2, $3, f }' >> "$work/records.txt"
done
# Plain NNLS (one delay, an hour's window, no damping) gives them to the additivity above.
plain="--delays 0 --damping 0 --window 3600"
"$forecast" invert "$work/db" "$work/records.txt" "$work/inv" $plain
awk -F, '$1 == "miyagi01a" && ($3 < 1.45 || $3 > 1.55) { exit 1 } $1 == "miyagi01b" && ($3 < 0.45 || $3 > 0.55) { exit 1 }' \
  "$work/inv/weights.csv" || { cat "$work/inv/weights.csv"; fail "the weights 1.5 and 0.5 did not come back"; }
# The defaults (start delays, damping by cross-validation, the leading wave):
# the same slip, summed over each unit's delays, to 5 %.
"$forecast" invert "$work/db" "$work/records.txt" "$work/inv-default" > /dev/null
awk -F, '$1 ~ /^miyagi/ { s[$1] += $3 } END { exit !(s["miyagi01a"] > 1.425 && s["miyagi01a"] < 1.575 &&
  s["miyagi01b"] > 0.475 && s["miyagi01b"] < 0.525) }' "$work/inv-default/weights.csv" \
  || { cat "$work/inv-default/weights.csv"; fail "the default inversion does not give 1.5 and 0.5 back"; }
grep -q '^Mw ' "$work/inv/source.txt" || fail "no Mw in source.txt"
[ "$(grep -c ',fitted,' "$work/inv/fit.csv")" = 3 ] || fail "fit.csv lacks a station"
# --near: a radius that takes both units changes nothing; one that takes
# none, or a value that is not LAT,LON,KM, is refused.
"$forecast" invert "$work/db" "$work/records.txt" "$work/near" --near 38.2,143.6,300 $plain > /dev/null
grep -qx 'near 38.2,143.6,300 (2 of 2 units)' "$work/near/source.txt" || fail "source.txt does not state --near"
cmp -s "$work/near/weights.csv" "$work/inv/weights.csv" || fail "--near taking every unit changed the weights"
for bad in "30,150,10:no unit's patch has its centre within 10 km" "38.2,143.6:--near needs LAT,LON,KM"; do
  st=0
  "$forecast" invert "$work/db" "$work/records.txt" "$work/far" --near "${bad%%:*}" > /dev/null 2> "$work/far.err" || st=$?
  [ "$st" = 2 ] && grep -qF -- "${bad#*:}" "$work/far.err" || fail "--near ${bad%%:*}: status $st, $(cat "$work/far.err")"
done
"$forecast" invert "$work/db" "$work/records.txt" "$work/held" --hold-out S1 --until 2400
grep -q '^S1,held-out,' "$work/held/fit.csv" || fail "S1 not held out"
cat "$work/held/fit.csv"

# A checks table beside the weights goes onto the page as it is, escaped.
printf 'inversion,station,role\nthe other two,S1 <deep>,held-out\n' > "$work/inv/checks.csv"
"$forecast" predict "$work/db" "$work/inv/weights.csv" --records "$work/records.txt"
grep -q '<th>inversion</th><th>station</th><th>role</th></tr><tr><td>the other two</td><td>S1 &lt;deep&gt;</td>' \
  "$work/inv/index.html" || fail "the page does not show checks.csv"
[ "$(grep -vc '^#' "$work/inv/prediction.csv")" = 5 ] || fail "prediction.csv does not hold the four points"
for png in slip.png coast.png station-T1.png; do
  [ -s "$work/inv/$png" ] && grep -q "src=\"$png\"" "$work/inv/index.html" || fail "the page lacks $png"
done
# The prediction at a deep point is the combined run's maximum (to the additivity above).
want=$(grep -v '^#' "$work/both/points.csv" | awk -F, -v c=2 'NR > 1 && $1 % 10 == 0 && $c > m { m = $c } END { printf "%.6f", m }')
got=$(awk -F, '$1 == "T1" { print $5 }' "$work/inv/prediction.csv")
awk -v a="$want" -v b="$got" 'BEGIN { d = a - b; exit !(d < 0.05 * a && d > -0.05 * a && a > 0.01) }' \
  || fail "predicted maximum at T1 $got, the run of both units gives $want"
# series.csv: the predicted series at the records' stations; its largest
# height at T1 is prediction.csv's.
head -n 1 "$work/inv/series.csv" | grep -qx 't_s,T1,T2,S1' || fail "series.csv: not the columns t_s,T1,T2,S1"
[ "$(wc -l < "$work/inv/series.csv")" = 602 ] || fail "series.csv: not one row per sample of the database"
top=$(awk -F, 'NR > 1 && (NR == 2 || $2 > m) { m = $2 } END { printf "%.4f", m }' "$work/inv/series.csv")
[ "$top" = "$got" ] || fail "series.csv's largest height at T1 $top, prediction.csv's $got"
# Records naming a station the database lacks, or no file at all: refused
# with status 2 before any file is written.
printf 'NOPE 38.0 143.0 T1.txt\n' > "$work/records-bad.txt"
for list in "$work/records-bad.txt:station NOPE" "$work/missing.txt:missing.txt"; do
  st=0
  "$forecast" predict "$work/db" "$work/inv/weights.csv" --records "${list%%:*}" --out "$work/refused" \
    > /dev/null 2> "$work/refused.err" || st=$?
  [ "$st" = 2 ] && grep -qF -- "${list#*:}" "$work/refused.err" || fail "predict --records ${list%%:*}: status $st, $(cat "$work/refused.err")"
  [ ! -e "$work/refused/prediction.csv" ] || fail "predict --records ${list%%:*} refused but wrote prediction.csv"
done
"$forecast" --help | grep -q '^usage: forecast' || fail "no usage from --help"
"$forecast" build --help | grep -q -- '--backend' || fail "build --help does not name the options it passes on"
echo "forecast pipeline: database, linearity, inversion, prediction all as expected"
rm -rf "$work"

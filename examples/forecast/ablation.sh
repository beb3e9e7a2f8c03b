#!/usr/bin/env bash
# The ablation of the 2011 inversion (docs/forecast.md): each ingredient of
# the example's defaults alone against the plain fit of the old units, and
# all together, on the four detided DART records.  For each: the fit of all
# four buoys (variance reduction, peak ratio, crest error in % of the crest's
# travel time), each buoy left out and predicted from the other three, Mw and
# the largest slip of a unit (summed over its delays).  Prints a Markdown
# table.
#   bash examples/forecast/ablation.sh OLD_DB SAME_DB NEW_DB [OUT]
# OLD_DB: the 8 older units of 100 x 50 km, top 5 km, rows at 12 and 20 degrees, on the trench
# from 40.4 to 36.5 N (forecast units --length-km 100 --width-km 50 --top-km 5 --dips 12,20);
# SAME_DB: the units of the defaults of forecast units on that same stretch of trench; NEW_DB:
# the example's database (examples/forecast/run.sh: the defaults from 41.3 to 36.0 N).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
use="usage: ablation.sh OLD_DB SAME_DB NEW_DB [OUT]"
old=${1:?$use} same=${2:?$use} new=${3:?$use}
out=${4:-$root/runs/forecast/ablation}
fc=${FORECAST:-$root/build/forecast/forecast}
records=$root/examples/tohoku2011/records.txt
stations=$(grep -v '^#' "$records" | awk 'NF { print $1 }')
plain="--delays 0 --damping 0 --window 3600"
mkdir -p "$out"
# The four buoys' values of one fit.csv column, joined by '/' (col: the field).
column() { awk -F, -v c="$2" -v f="$3" 'NR > 1 { printf "%s%" f, (n++ ? "/" : ""), $c }' "$1"; }
row() {
  local label=$1 db=$2
  shift 2
  local d=$out/$(echo "$label" | tr -c 'a-z0-9\n' '_')
  "$fc" invert "$db" "$records" "$d/all" "$@" > /dev/null
  local loo_vr="" loo_peak="" loo_crest=""
  for s in $stations; do
    "$fc" invert "$db" "$records" "$d/loo-$s" --hold-out "$s" "$@" > /dev/null
    local f
    f=$(awk -F, -v s="$s" '$1 == s { printf "%.0f,%.2f,%+.1f", $6, $7, $11 }' "$d/loo-$s/fit.csv")
    loo_vr+="${loo_vr:+/}${f%%,*}"
    f=${f#*,}
    loo_peak+="${loo_peak:+/}${f%%,*}"
    loo_crest+="${loo_crest:+/}${f#*,}"
  done
  local mw slip
  mw=$(awk '$1 == "Mw" { printf "%.2f", $2 }' "$d/all/source.txt")
  slip=$(awk '$1 == "largest_slip_m" { printf "%.0f", $2 }' "$d/all/source.txt")
  echo "| $label | $(column "$d/all/fit.csv" 6 .0f) | $(column "$d/all/fit.csv" 7 .2f) | $(column "$d/all/fit.csv" 11 +.1f) |" \
    "$loo_vr | $loo_peak | $loo_crest | $mw | $slip |"
}
echo "| inversion | VR (%) | peak ratio | crest error (%) | left out: VR (%) | left out: peak ratio | left out: crest error (%) | Mw | largest slip (m) |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
row "old units, plain NNLS over an hour (the baseline)" "$old" $plain
row "near-trench units alone, 40.4-36.5 N" "$same" $plain
row "near-trench units alone, 41.3-36.0 N" "$new" $plain
row "delays alone (0-180 s, smoothed, the L-curve's damping)" "$old" --window 3600
row "delays alone, damping by cross-validation" "$old" --window 3600 --damping cv
row "delays alone, damped only (no smoothing)" "$old" --window 3600 --smoothing off
row "leading-wave windows alone" "$old" --delays 0 --damping 0
row "elastic delay alone (1 %)" "$old" $plain --elastic-delay 1
row "the defaults: all but the elastic delay" "$new"
row "the defaults, damping by cross-validation" "$new" --damping cv
row "the defaults, damped only (no smoothing)" "$new" --smoothing off
row "the defaults on 40.4-36.5 N" "$same"
row "all together: the defaults and --elastic-delay 1" "$new" --elastic-delay 1

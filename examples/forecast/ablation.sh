#!/usr/bin/env bash
# The ablation of the 2011 inversion (docs/forecast.md): each ingredient of
# the example's defaults alone against the plain fit of the old units, and
# all together, on the four detided DART records.  For each: the fit of all
# four buoys (variance reduction, peak ratio, crest error in % of the crest's
# travel time), each buoy left out and predicted from the other three, Mw and
# the largest slip of a unit (summed over its delays).  Prints a Markdown
# table.
#   bash examples/forecast/ablation.sh OLD_DB NEW_DB [OUT]
# OLD_DB: the 8 units of 100 x 50 km, top 5 km (forecast units --length-km 100
# --width-km 50 --top-km 5 --dips 12,20); NEW_DB: the example's units (the
# defaults of forecast units), both on examples/forecast/trace.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
old=${1:?usage: ablation.sh OLD_DB NEW_DB [OUT]} new=${2:?usage: ablation.sh OLD_DB NEW_DB [OUT]}
out=${3:-$root/runs/forecast/ablation}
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
row "old units, plain NNLS over an hour" "$old" $plain
row "near-trench units alone" "$new" $plain
row "delays alone (0-180 s, damping by cross-validation)" "$old" --window 3600
row "leading-wave windows alone" "$old" --delays 0 --damping 0
row "elastic delay alone (1 %)" "$old" $plain --elastic-delay 1
row "all but the elastic delay (the defaults)" "$new"
row "all together (defaults, --elastic-delay 1)" "$new" --elastic-delay 1

#!/usr/bin/env bash
# The 2011 checks on the example database (run examples/forecast/run.sh first), with the
# inversion's defaults and any further invert options given after OUT: all four buoys
# inverted together; each buoy left out and predicted from the other three; all four from their
# data up to 30, 45 and 60 minutes after origin, and each held-out buoy from the others' data up
# to then.  Every figure is over the station's whole window (its leading wave).  Prints a
# Markdown table and writes it as OUT/inversion/checks.csv (the figures of each fit.csv and
# source.txt as they are, so that the page rounds them once), which the page of the inversion
# (OUT/inversion/index.html, written again here) shows.
#   bash examples/forecast/check2011.sh [runs/forecast [INVERT OPTIONS...]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/runs/forecast}
shift $(( $# > 0 ? 1 : 0 ))
extra=("$@")
fc=${FORECAST:-$root/build/forecast/forecast}
records=$root/examples/tohoku2011/records.txt
[ -f "$records" ] || { echo "$records is missing: the check needs the four DART records" >&2; exit 1; }
[ -f "$out/db/database.nc" ] || { echo "$out/db/database.nc is missing: run examples/forecast/run.sh first" >&2; exit 1; }
stations=$(grep -v '^#' "$records" | awk 'NF { print $1 }')
csv=$out/check/checks.csv
mkdir -p "$out/check"
echo "inversion,station,role,variance_reduction_pct,peak_ratio,rms_m,crest_error_s,crest_error_pct,Mw" > "$csv"
echo "| inversion | station | role | VR (%) | peak ratio | RMS (m) | crest error (s) | crest error (%) | Mw |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
# One inversion: label, output folder, stations to print (all if empty), then the invert options.
check() {
  local label=$1 d=$2 only=$3
  shift 3
  if ! "$fc" invert "$out/db" "$records" "$d" "$@" ${extra[@]+"${extra[@]}"} > "$d.log" 2>&1; then
    # Too early: none of the fitted buoys has a sample in its window yet.
    grep -q 'no observed sample falls in a fitting window' "$d.log" || { cat "$d.log" >&2; exit 1; }
    for s in ${only:-$stations}; do
      echo "$label,$s,held-out,,,,,," >> "$csv"
      echo "| $label | $s | held-out | no data of the others yet | | | | | |"
    done
    return
  fi
  local mw
  mw=$(awk '$1 == "Mw" { print $2 }' "$d/source.txt")
  for s in ${only:-$stations}; do
    awk -F, -v s="$s" -v l="$label" -v mw="$mw" '$1 == s {
      printf "%s,%s,%s,%s,%s,%s,%s,%s,%s\n", l, s, $2, $6, $7, $8, $10, $11, mw >> "'"$csv"'"
      printf "| %s | %s | %s | %.1f | %.2f | %.3f | %+.0f | %+.2f | %.2f |\n", l, s, $2, $6, $7, $8, $10, $11, mw }' "$d/fit.csv"
  done
}
check "all four" "$out/check/all" ""
for s in $stations; do check "the other three" "$out/check/loo-$s" "$s" --hold-out "$s"; done
for until in 1800 2700 3600; do
  check "all four until $((until / 60)) min" "$out/check/all-$until" "" --until "$until"
  for s in $stations; do
    check "the other three until $((until / 60)) min" "$out/check/loo-$s-$until" "$s" --hold-out "$s" --until "$until"
  done
done
# The page of the inversion of all four shows the table.
if [ -f "$out/inversion/weights.csv" ]; then
  cp "$csv" "$out/inversion/checks.csv"
  "$fc" predict "$out/db" "$out/inversion/weights.csv" --records "$records" > /dev/null
  echo "The table is on $out/inversion/index.html"
fi

#!/usr/bin/env bash
# The 2011 checks on the example database (run examples/forecast/run.sh first): all four buoys
# inverted together; each buoy left out and predicted from the other three; and the held-out
# buoys predicted from data up to 30, 45 and 60 minutes after origin.  Prints a Markdown table.
#   bash examples/forecast/check2011.sh [runs/forecast]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/runs/forecast}
fc=$root/build/forecast/forecast
records=$root/examples/tohoku2011/records.txt
[ -f "$records" ] || { echo "$records is missing: the check needs the four DART records" >&2; exit 1; }
stations=$(grep -v '^#' "$records" | awk 'NF { print $1 }')
row() {  # fit.csv line of a station -> table cells
  awk -F, -v s="$1" '$1 == s { printf "%s | %.1f | %.2f | %.3f | %+.0f", $2, $6, $7, $8, $9 }' "$2"
}
echo "| inversion | station | role | VR (%) | peak ratio | RMS (m) | arrival error (s) | Mw |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
"$fc" invert "$out/db" "$records" "$out/check/all" > /dev/null
mw=$(awk '$1 == "Mw" { print $2 }' "$out/check/all/source.txt")
for s in $stations; do echo "| all four | $s | $(row "$s" "$out/check/all/fit.csv") | $mw |"; done
for until in none 3600 2700 1800; do
  for s in $stations; do
    args=(--hold-out "$s")
    [ "$until" = none ] || args+=(--until "$until")
    d=$out/check/loo-$s-$until
    "$fc" invert "$out/db" "$records" "$d" "${args[@]}" > /dev/null
    mw=$(awk '$1 == "Mw" { print $2 }' "$d/source.txt")
    label="others$([ "$until" = none ] || echo ", until $((until / 60)) min")"
    echo "| $label | $s | $(row "$s" "$d/fit.csv") | $mw |"
  done
done

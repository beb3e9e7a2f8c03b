#!/usr/bin/env bash
# The elastic Earth's delay on the crest times (docs/forecast.md, "The elastic Earth's delay,
# measured"): the slip of an inversion held fixed, its series predicted as fitted (rigid), with
# the stretch of 1 % (--elastic-delay 1) and with the phase correction of a dispersion table, the
# time of each one's largest height in the station's window of the inversion (fit.csv) against
# that of the observed record there.  Prints Markdown rows: station, observed crest (s), then
# predicted minus observed, s and % of the observed crest's time, for the three.
#   bash examples/forecast/crest_times.sh DB INVERSION TABLE [LABEL]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
use="usage: crest_times.sh DB INVERSION TABLE [LABEL]"
db=${1:?$use} inv=${2:?$use} table=${3:?$use} label=${4:-$2}
fc=${FORECAST:-$root/build/forecast/forecast}
records=$root/examples/tohoku2011/records.txt
[ "$(sed -n '1p' "$inv/weights.csv")" = "# elastic_delay_pct 0" ] || { echo "$inv: not a rigid inversion" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same slips, stretched and phase-corrected: weights.csv with the lines the prediction reads.
mkdir -p "$work/rigid" "$work/stretched" "$work/phase"
cp "$inv/weights.csv" "$work/rigid/weights.csv"
sed '1s/.*/# elastic_delay_pct 1/' "$inv/weights.csv" > "$work/stretched/weights.csv"
{
  echo "# elastic_delay_pct 0"
  echo "# phase_correction $table"
  grep -v '^#' "$table" | awk 'NF { print "# phase_delay_pct", $1, $2 }'
  sed '1d' "$inv/weights.csv"
} > "$work/phase/weights.csv"
for k in rigid stretched phase; do
  "$fc" predict "$db" "$work/$k/weights.csv" --records "$records" --out "$work/$k" > /dev/null
done
# The time of the largest height of a column of series.csv within [from, to].
crest() {
  awk -F, -v s="$2" -v a="$3" -v b="$4" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == s) c = i; next }
    $1 >= a && $1 <= b && (!n++ || $c > top) { top = $c; t = $1 } END { print t }' "$1"
}
grep -v '^#' "$records" | while read -r name lat lon file; do
  [ -n "$name" ] || continue
  read -r from to < <(awk -F, -v s="$name" '$1 == s { print $4, $5 }' "$inv/fit.csv")
  obs=$(awk -v a="$from" -v b="$to" '!/^#/ && NF >= 2 && $1 >= a && $1 <= b && (!n++ || $2 > top) { top = $2; t = $1 }
    END { printf "%.0f", t }' "$(dirname "$records")/$file")
  row="| $label | $name | $obs |"
  for k in rigid stretched phase; do
    t=$(crest "$work/$k/series.csv" "$name" "$from" "$to")
    row+=$(awk -v t="$t" -v o="$obs" 'BEGIN { printf " %+.0f s (%+.1f %%) |", t - o, 100 * (t - o) / o }')
  done
  echo "$row"
done

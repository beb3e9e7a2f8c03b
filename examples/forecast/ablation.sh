#!/usr/bin/env bash
# The ablation of the 2011 inversion (docs/forecast.md): each ingredient of
# the example's defaults alone against the plain fit of the old units, and
# all together, on the four detided DART records.  For each: the fit of all
# four buoys (variance reduction, peak ratio, crest error in % of the crest's
# travel time), each buoy left out and predicted from the other three, Mw,
# the largest slip of a unit (summed over its delays), how many of the
# 26 targets of the 2011 case that meets, and how the fit of all four converges
# with the data recorded up to 30, 45 and 60 minutes after origin (its Mw, and
# the lowest and highest peak ratio of the four, each over its whole window).
# Prints a Markdown table.
#   bash examples/forecast/ablation.sh OLD_DB SAME_DB NEW_DB [OUT]
# (examples/forecast/ablation-dbs.sh builds every database but NEW_DB, which run.sh builds.)
# OLD_DB: the 8 older units of 100 x 50 km, top 5 km, rows at 12 and 20 degrees, on the trench
# from 40.4 to 36.5 N (forecast units --length-km 100 --width-km 50 --top-km 5 --dips 12,20);
# SAME_DB: the units of the defaults of forecast units on that same stretch of trench; NEW_DB:
# the example's database (examples/forecast/run.sh: the defaults from 41.3 to 36.0 N).
# The source's opt-in terms and the phase correction, rows of their own when given: HORIZONTAL_DB,
# KAJIURA_DB and BOTH_DB, the example's units built with [source] horizontal = true, kajiura = true
# or both (examples/forecast/run-terms.sh builds them), and all together on BOTH_DB;
# OLD_HORIZONTAL_DB and OLD_KAJIURA_DB, the old units with either term, each term alone
# (examples/forecast/ablation-dbs.sh builds them); PHASE_TABLE, a dispersion table for
# --phase-correction (docs/forecast.md), inverted against OLD_DB alone, NEW_DB (and HORIZONTAL_DB).
# The rupture front's rows (--rupture-front) take the epicentre EPICENTRE (default 38.10,142.86,
# the one --near uses in docs/forecast.md) and invert NEW_DB: at the speed and windows of Satake
# et al. (2013), 2.0 km/s and ten windows of 30 s, at speeds either side, and with fewer windows.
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
  local vr peak crest
  vr=$(column "$d/all/fit.csv" 6 .0f) peak=$(column "$d/all/fit.csv" 7 .2f) crest=$(column "$d/all/fit.csv" 11 +.1f)
  local until_mw="" until_peak="" t
  for t in 1800 2700 3600; do
    if "$fc" invert "$db" "$records" "$d/until-$t" --until "$t" "$@" > "$d/until-$t.log" 2>&1; then
      until_mw+="${until_mw:+/}$(awk '$1 == "Mw" { printf "%.2f", $2 }' "$d/until-$t/source.txt")"
      until_peak+="${until_peak:+ / }$(awk -F, 'NR > 1 { v = $7 + 0; if (!n++ || v < lo) lo = v; if (n == 1 || v > hi) hi = v }
        END { printf "%.2f-%.2f", lo, hi }' "$d/until-$t/fit.csv")"
    else
      # Too early: none of the buoys has a sample in its window yet.
      grep -q 'no observed sample falls in a fitting window' "$d/until-$t.log" || { cat "$d/until-$t.log" >&2; exit 1; }
      until_mw+="${until_mw:+/}-" until_peak+="${until_peak:+ / }-"
    fi
  done
  echo "| $label | $vr | $peak | $crest | $loo_vr | $loo_peak | $loo_crest | $mw | $slip |" \
    "$(met "$vr" "$peak" "$crest" "$loo_vr" "$loo_peak" "$loo_crest" "$mw" "$slip") | $until_mw | $until_peak |"
}
# How many of the 26 targets of the 2011 case a row meets: per buoy fitted VR >= 80 %, peak ratio
# 0.85-1.15 and crest within 0.5 %; per buoy left out peak ratio 0.75-1.33, VR >= 50 % and crest
# within 1 % (at the printed precision); Mw 9.0-9.1; no slip above 70 m.
met() {
  awk -v vr="$1" -v pk="$2" -v cr="$3" -v lvr="$4" -v lpk="$5" -v lcr="$6" -v mw="$7" -v slip="$8" '
    function count(list, lo, hi,   v, n, k, c) {
      n = split(list, v, "/")
      for (k = 1; k <= n; ++k) c += v[k] + 0 >= lo && v[k] + 0 <= hi
      return c
    }
    BEGIN {
      n = count(vr, 80, 1e9) + count(pk, 0.85, 1.15) + count(cr, -0.5, 0.5)
      n += count(lvr, 50, 1e9) + count(lpk, 0.75, 1.33) + count(lcr, -1, 1)
      print n + (mw >= 9.0 && mw <= 9.1) + (slip <= 70)
    }'
}
echo "| inversion | VR (%) | peak ratio | crest error (%) | left out: VR (%) | left out: peak ratio | left out: crest error (%) | Mw | largest slip (m) | targets met (of 26) | until 30/45/60 min: Mw | until 30/45/60 min: peak ratios |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
front=${EPICENTRE:-38.10,142.86}
row "old units, plain NNLS over an hour (the baseline)" "$old" $plain
row "near-trench units alone, 40.4-36.5 N" "$same" $plain
row "near-trench units alone, 41.3-36.0 N" "$new" $plain
row "delays alone (0-180 s, smoothed along strike, the L-curve's damping)" "$old" --window 3600
row "delays alone, smoothed between all neighbours" "$old" --window 3600 --smoothing on
row "delays alone, damping by cross-validation" "$old" --window 3600 --damping cv
row "delays alone, damped only (no smoothing)" "$old" --window 3600 --smoothing off
row "leading-wave windows alone" "$old" --delays 0 --damping 0
row "elastic delay alone (1 %)" "$old" $plain --elastic-delay 1
[ -z "${PHASE_TABLE:-}" ] || row "phase correction alone ($(basename "$PHASE_TABLE"))" "$old" $plain \
  --phase-correction "$PHASE_TABLE"
row "rupture front alone (2.0 km/s, ten windows of 30 s, smoothed along strike, the L-curve's damping)" "$old" \
  --window 3600 --rupture-front "$front,2.0" --delays 0:270:30
[ -z "${OLD_HORIZONTAL_DB:-}" ] || row "horizontal displacement alone (the old units)" "$OLD_HORIZONTAL_DB" $plain
[ -z "${OLD_KAJIURA_DB:-}" ] || row "Kajiura filter alone (the old units)" "$OLD_KAJIURA_DB" $plain
row "the defaults: the near-trench units, the delays, the smoothing along strike and the leading waves" "$new"
row "the defaults, damping by cross-validation" "$new" --damping cv
row "the defaults, damped only (no smoothing)" "$new" --smoothing off
row "the defaults on 40.4-36.5 N" "$same"
row "the defaults on 40.4-36.5 N, smoothed between all neighbours" "$same" --smoothing on
row "the defaults, smoothed between all neighbours (down dip too)" "$new" --smoothing on
row "the defaults, damping weighted by the units' moments" "$new" --damping-weight moment
row "the defaults, all neighbours, damping weighted by the moments" "$new" --smoothing on --damping-weight moment
row "the defaults, each station over the RMS of its record" "$new" --station-weight rms
row "the defaults, all neighbours, each station over its RMS" "$new" --smoothing on --station-weight rms
row "the defaults and --elastic-delay 1" "$new" --elastic-delay 1
[ -z "${BOTH_DB:-}" ] || row "all together: the defaults, horizontal displacement and Kajiura filter in the units, --elastic-delay 1" \
  "$BOTH_DB" --elastic-delay 1
row "the defaults, delays from a rupture front at 2.0 km/s, ten windows (0-270 s)" "$new" \
  --rupture-front "$front,2.0" --delays 0:270:30
for vr in 1.0 1.5 2.5 3.0; do
  row "the defaults, delays from a rupture front at $vr km/s, ten windows" "$new" --rupture-front "$front,$vr" --delays 0:270:30
done
row "the defaults, a rupture front at 2.0 km/s, ten windows, damping by cross-validation" "$new" \
  --rupture-front "$front,2.0" --delays 0:270:30 --damping cv
row "the defaults, a rupture front at 2.0 km/s, seven windows (0-180 s)" "$new" --rupture-front "$front,2.0"
row "the defaults, a rupture front at 2.0 km/s, three windows (0-60 s)" "$new" --rupture-front "$front,2.0" --delays 0:60:30
row "the defaults, a rupture front at 2.0 km/s, one window" "$new" --rupture-front "$front,2.0" --delays 0
[ -z "${HORIZONTAL_DB:-}" ] || row "the defaults, horizontal displacement in the units" "$HORIZONTAL_DB"
[ -z "${HORIZONTAL_DB:-}" ] || row "horizontal displacement in the units, smoothed between all neighbours" \
  "$HORIZONTAL_DB" --smoothing on
[ -z "${KAJIURA_DB:-}" ] || row "the defaults, Kajiura filter in the units" "$KAJIURA_DB"
[ -z "${BOTH_DB:-}" ] || row "the defaults, horizontal displacement and Kajiura filter" "$BOTH_DB"
if [ -n "${PHASE_TABLE:-}" ]; then
  row "the defaults and --phase-correction $(basename "$PHASE_TABLE")" "$new" --phase-correction "$PHASE_TABLE"
  [ -z "${HORIZONTAL_DB:-}" ] || row "horizontal displacement in the units and --phase-correction $(basename "$PHASE_TABLE")" \
    "$HORIZONTAL_DB" --phase-correction "$PHASE_TABLE"
fi

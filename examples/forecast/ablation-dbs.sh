#!/usr/bin/env bash
# The databases of the ablation (docs/forecast.md, "Ablation") beside the example's own
# (examples/forecast/run.sh, NEW_DB), each OUT/NAME/db beside its run.toml, points.txt and the
# surveyed sea floor, on the example's 3-hour unit runs (examples/forecast/run.toml, or
# run-horizontal.toml with the source's horizontal term and Kajiura filter set) and its window:
#   old             OLD_DB: the earlier example's 8 units along trace-old.txt (40.4-36.5 N), 100 x 50 km,
#                   top 5 km, rows at 12 and 20 degrees (OUT/old-units)
#   same            SAME_DB: the defaults of 'forecast units' on that same stretch (OUT/same-units)
#   old-horizontal, old-kajiura
#                   OLD_HORIZONTAL_DB, OLD_KAJIURA_DB: the old units with either term alone
#   horizontal, kajiura, both
#                   HORIZONTAL_DB, KAJIURA_DB, BOTH_DB: the example's units (OUT/units) with the
#                   horizontal term, the Kajiura filter or both (what run-terms.sh builds)
# NAMES picks some (default: all seven).  With four units at once (JOBS, default 4) the first four
# take about 3 minutes, the last three about 3 minutes each.  Then:
#   A=runs/forecast-ablation; OLD_HORIZONTAL_DB=$A/old-horizontal/db OLD_KAJIURA_DB=$A/old-kajiura/db \
#   HORIZONTAL_DB=$A/horizontal/db KAJIURA_DB=$A/kajiura/db BOTH_DB=$A/both/db \
#   PHASE_TABLE=examples/forecast/dispersion-flat-1pct.txt \
#     bash examples/forecast/ablation.sh $A/old/db $A/same/db runs/forecast/db
#   bash examples/forecast/ablation-dbs.sh [OUT [NAMES...]]     # OUT: runs/forecast-ablation
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/runs/forecast-ablation}
shift $(( $# > 0 ? 1 : 0 ))
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(old same old-horizontal old-kajiura horizontal kajiura both)
fc=${FORECAST:-$root/build/forecast/forecast}
[ -x "$fc" ] || { echo "build first: bash tools/setup.sh" >&2; exit 1; }
mkdir -p "$out"
if [ ! -f "$out/seafloor.topo" ]; then
  if [ -f "$root/runs/forecast/seafloor.topo" ]; then
    cp "$root/runs/forecast/seafloor.topo" "$out/seafloor.topo"
  else
    bash "$root/tools/real_seafloor.sh" "$out/seafloor.topo"
  fi
fi
window=30,46,138,156
old_trace=$root/examples/forecast/trace-old.txt
for name in "${names[@]}"; do
  case $name in
    old) units=old-units h=false k=false ;;
    same) units=same-units h=false k=false ;;
    old-horizontal) units=old-units h=true k=false ;;
    old-kajiura) units=old-units h=false k=true ;;
    horizontal) units=units h=true k=false ;;
    kajiura) units=units h=false k=true ;;
    both) units=units h=true k=true ;;
    *) echo "ablation-dbs.sh: no database '$name' (old, same, old-horizontal, old-kajiura, horizontal, kajiura, both)" >&2
       exit 2 ;;
  esac
  if [ ! -f "$out/$units/units.csv" ]; then
    case $units in
      old-units) "$fc" units "$out/$units" --window $window --length-km 100 --width-km 50 --top-km 5 --dips 12,20 \
                   "$old_trace" ;;
      same-units) "$fc" units "$out/$units" --window $window "$old_trace" ;;
      units) "$fc" units "$out/$units" --window $window "$root/examples/forecast/trace.txt" ;;
    esac
  fi
  d=$out/$name
  mkdir -p "$d"
  if [ "$h$k" = falsefalse ]; then
    cp "$root/examples/forecast/run.toml" "$d/run.toml"
  else
    sed -e "s/^horizontal = [a-z]*/horizontal = $h/" -e "s/^kajiura = [a-z]*/kajiura = $k/" \
      "$root/examples/forecast/run-horizontal.toml" > "$d/run.toml"
  fi
  cp "$root/examples/forecast/points.txt" "$d/points.txt"
  ln -sf ../seafloor.topo "$d/seafloor.topo"
  "$fc" build "$out/$units/units.csv" "$d/points.txt" "$d/db" --run-file "$d/run.toml" --jobs "${JOBS:-4}"
done

#!/usr/bin/env bash
# Detides the raw records of the four deep-ocean buoys that recorded the 2011
# Tohoku-oki tsunami inside the domain (data/dart-2011/, as NDBC publishes
# them) into OUTDIR/NNNNN.txt: seconds after the origin, 05:46:24 UTC, vs
# metres.  The example's records in examples/tohoku2011/dart/ are made by
#
#   bash tools/dart2011.sh examples/tohoku2011/dart
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: bash tools/dart2011.sh OUTDIR}
exe=${DETIDE:-$root/build/tools/convert/detide}
[ -x "$exe" ] || { echo "dart2011: build first: bash tools/setup.sh (no $exe)" >&2; exit 2; }
mkdir -p "$out"
while read -r station lat lon; do
  "$exe" "$root/data/dart-2011/$station.txt" "$out/$station.txt" --origin "2011-03-11 05:46:24" \
    --label "DART $station ($lat N, $lon E), 2011-03-11 Tohoku-oki tsunami (raw record: NOAA NDBC, public domain)" |
    sed "s|$root/||g"
done <<'LIST'
21401 42.617 152.583
21413 30.5153 152.1167
21418 38.711 148.694
21419 44.455 155.736
LIST

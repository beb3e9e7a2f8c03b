#!/usr/bin/env bash
# Builds the domain's surveyed sea floor: NOAA ETOPO5 (5 arc-minute relief,
# from Debian's ferret-datasets package) everywhere, with the 1 arc-minute
# ETOPO1 patch of data/ (139-147 E, 34-41 N) blended in over 10 cells at its
# edge.  The 5' grid is coarser than the 0.05-degree cells and is interpolated
# bilinearly; the 1' grid is finer and each cell takes the mean of its 3 x 3
# nodes (docs/data-conversion.md).
#
#   bash tools/real_seafloor.sh OUTPUT/seafloor.topo
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: bash tools/real_seafloor.sh OUTPUT/seafloor.topo}
exe=${TOPO_IMPORT:-$root/build/tools/convert/topo_import}
[ -x "$exe" ] || { echo "real_seafloor: build first: bash tools/setup.sh (no $exe)" >&2; exit 2; }
etopo5=$(dpkg -L ferret-datasets 2>/dev/null | grep '/etopo5\.cdf$' | head -1 || true)
[ -n "$etopo5" ] && [ -f "$etopo5" ] || {
  echo "real_seafloor: etopo5.cdf not found: install Debian's ferret-datasets (bash tools/setup.sh does)" >&2
  exit 2
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gzip -dc "$root/data/etopo1-139E-147E-34N-41N.asc.gz" > "$tmp/etopo1.asc"
# The ETOPO1 patch's header gives its first node as xll/yll: node registration.
"$exe" "$etopo5" "$out" --patch "$tmp/etopo1.asc" --registration node --taper 10 |
  sed "s|$tmp/etopo1.asc|etopo1-139E-147E-34N-41N.asc|"

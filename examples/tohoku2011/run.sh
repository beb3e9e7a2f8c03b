#!/usr/bin/env bash
# Runs the 2011 Tohoku-oki example in a fresh run folder (default
# runs/tohoku2011 under the project root; give another folder as argument).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
run=${1:-$root/runs/tohoku2011}
exe=$root/build/tsunami
[ -x "$exe" ] || { echo "build first: bash tools/setup.sh" >&2; exit 2; }

rm -rf "$run"
mkdir -p "$run"
gzip -dc "$here/seafloor.topo.gz" > "$run/seafloor.topo"
cp "$here/cntl.txt" "$run/cntl.txt"
cd "$run"
echo "Running the 2011 Tohoku-oki example in $run"
start=$(date +%s)
"$exe" | tee stdout.txt | awk 'NR <= 4 || $2 % 600 == 0'
echo "Done in $(( $(date +%s) - start )) s: $(ls "$run" | grep -c '\.dat$') grid files in $run"
echo "Largest height:$(tail -1 stdout.txt | sed 's/.*height://' | tr -d '\r') m"

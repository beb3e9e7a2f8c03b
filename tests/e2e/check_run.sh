#!/usr/bin/env bash
# Runs the simulator on a scenario in a fresh folder and checks every output
# byte: the SHA-256 of each of the 603 grid files, that no other file was
# written, and the console output.
#   check_run.sh TSUNAMI SCENARIO_DIR WORK_DIR [MAKE_SCENARIO]
# SCENARIO_DIR holds expected.sha256 and stdout.txt, and either cntl.txt with
# seafloor.topo.gz, or nothing more when MAKE_SCENARIO writes the inputs.
set -euo pipefail
exe=$1 scenario=$2 work=$3 make=${4:-}
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
if [ -n "$make" ]; then
  "$make" "$work" > /dev/null
else
  cp "$scenario/cntl.txt" "$work/"
  gzip -dc "$scenario/seafloor.topo.gz" > "$work/seafloor.topo"
fi
cd "$work"
"$exe" > stdout.txt
cmp stdout.txt "$scenario/stdout.txt"
sha256sum --quiet -c "$scenario/expected.sha256"
n=$(ls | grep -c '\.dat$')
[ "$n" -eq 603 ] || { echo "expected 603 grid files, found $n" >&2; exit 1; }
echo "all 603 grid files and the console output match"

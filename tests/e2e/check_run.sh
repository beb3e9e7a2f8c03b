#!/usr/bin/env bash
# Runs the simulator on a scenario in a fresh folder and checks every output
# byte: the SHA-256 of each of the 603 grid files, that no other file was
# written, and the console output.
#   check_run.sh TSUNAMI SCENARIO_DIR WORK_DIR [MAKE_SCENARIO]
# SCENARIO_DIR holds expected.sha256 and stdout.txt, and either cntl.txt with
# seafloor.topo.gz, or nothing more when MAKE_SCENARIO writes the inputs.
# With CHECK_RUN_FILE=1 the inputs go under other names and the run is
# `tsunami run fixed.toml`, a run file of the fixed grid's settings: the
# same bytes and the same console.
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
if [ "${CHECK_RUN_FILE:-0}" = 1 ]; then
  # Under other names; the subfault file's window line is not read.
  mv seafloor.topo relief.topo
  mv cntl.txt faults.txt
  cat > fixed.toml <<'TOML'
[grid]
relief = "relief.topo"
[time]
step_s = 1
duration_s = 6000
[source]
subfaults = "faults.txt"
[output]
dir = "."
text_grids = true
TOML
  window=$(sed -n 7p faults.txt | tr ',\t' '  ' | awk '{printf "[%s, %s, %s, %s]", $1, $2, $3, $4}')
  printf 'window = %s\n[physics]\nscheme = "classic"\nsponge = "window"\n' "$window" >> fixed.toml
  "$exe" run fixed.toml > stdout.txt
else
  "$exe" > stdout.txt
fi
cmp stdout.txt "$scenario/stdout.txt"
sha256sum --quiet -c "$scenario/expected.sha256"
n=$(ls | grep -c '\.dat$')
[ "$n" -eq 603 ] || { echo "expected 603 grid files, found $n" >&2; exit 1; }
echo "all 603 grid files and the console output match"

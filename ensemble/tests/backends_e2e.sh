#!/usr/bin/env bash
# A small ensemble of real runs (4 scenarios of the example, in a small
# window) through the local pool and through Slurm: every per-scenario output
# and the whole summary must be the same bytes.
#   backends_e2e.sh ENSEMBLE WORK_DIR
# Slurm is used when its node answers (tools/slurm/start-local.sh starts
# one); otherwise the test is skipped (status 77), unless
# ENSEMBLE_REQUIRE_SLURM=1, as in CI, where that is a failure.
set -euo pipefail
exe=$1 work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"

gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$work/seafloor.topo"
cat > "$work/table.csv" <<'CSV'
name,south,north,west,east,mw,lat,lon,depth_km,strike,dip,rake,type,weight
miyagi-mw75,36,41,140,145,7.5,38.2,142.4,30,195,20,90,,1
fukushima-mw78,36,41,140,145,7.8,37.3,142.1,20,200,14,90,,2
sanriku-mw80,36,41,140,145,8.0,39.6,143.3,20,190,12,90,,1
outer-rise-mw76,36,41,140,145,7.6,39.0,144.2,25,190,45,-90,normal,1
CSV
printf 'Miyako 39.63 142.19\nOnagawa 38.23 141.68\nFukushima 37.40 141.20\nTrench 38.50 144.00\n' > "$work/gauges.txt"
inputs=(--topo "$work/seafloor.topo" --gauges "$work/gauges.txt")

# A node whose jobs (another test's) just ended is "completing" for a
# while: wait up to a minute for it to be idle.
slurm=no
if command -v sinfo > /dev/null; then
  for i in $(seq 60); do
    if sinfo -h -o %t 2> /dev/null | grep -qx idle; then slurm=yes; break; fi
    sinfo -h -o %t 2> /dev/null | grep -qE '^(comp|mix|alloc)' || break
    sleep 1
  done
fi
if [ $slurm = no ]; then
  if [ "${ENSEMBLE_REQUIRE_SLURM:-0}" = 1 ]; then
    echo "no idle Slurm node (start one with tools/slurm/start-local.sh)" >&2
    exit 1
  fi
  echo "no idle Slurm node: skipped (start one with tools/slurm/start-local.sh)"
  exit 77
fi

echo "== local pool"
"$exe" all "$work/table.csv" "$work/local" "${inputs[@]}" --jobs 2 --threads 1
echo "== Slurm job array"
"$exe" all "$work/table.csv" "$work/slurm" "${inputs[@]}" --backend slurm --jobs 2 --threads 1 --wait
"$exe" status "$work/slurm"

fail=0
for run in "$work"/local/runs/*/; do
  name=$(basename "$run")
  for f in height-max.dat height-max.nc topo.dat stdout.txt gauges/*.csv; do
    for g in "$run"$f; do
      rel=${g#"$work/local/"}
      cmp -s "$g" "$work/slurm/$rel" || { echo "differs: $rel" >&2; fail=1; }
    done
  done
done
[ -f "$work/local/summary/height-max.dat" ] || { echo "no summary from the local pool" >&2; fail=1; }
[ -f "$work/slurm/summary/height-max.dat" ] || { echo "no summary from the Slurm reduction job" >&2; fail=1; }
diff -r "$work/local/summary" "$work/slurm/summary" > /dev/null || { echo "the summaries differ" >&2; fail=1; }
[ $fail = 0 ] || exit 1
echo "local pool and Slurm: every scenario output and the summary ($(ls "$work/local/summary" | wc -l) files) identical"
rm -rf "$work"

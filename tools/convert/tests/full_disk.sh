#!/usr/bin/env bash
# A NetCDF file that cannot be written for want of space: run_to_netcdf
# names the full disk, exits with its error status 2 (not a crash at exit) and leaves
# neither the file nor its .part behind.  Needs a small tmpfs, so root;
# skipped elsewhere (in CI, where the job runs as root, a failed mount fails).
#   full_disk.sh RUN_TO_NETCDF WORKDIR
set -euo pipefail
tool=$1 work=$2
rm -rf "$work"
mkdir -p "$work/run" "$work/disk"
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! mount -t tmpfs -o size=64k tmpfs "$work/disk" 2> "$work/mount.txt"; then
  [ "${CI:-}" = true ] && fail "cannot mount a tmpfs ($(cat "$work/mount.txt"))"
  echo "skipped: cannot mount a tmpfs here: the full disk needs root"
  exit 0
fi
trap 'umount "$work/disk" 2> /dev/null || true' EXIT
# A run folder of a 2 x 2 degree window: sea everywhere, 60 snapshots of
# made-up heights that deflate does not squeeze into 64 KB.
cat > "$work/run/cntl.txt" <<'CNTL'
Full-disk test
-
-
-
-
------------------------------------------------------------------------------------
38 40 142 144    window: S N W E
number of subfaults:
  lat      lon      depth(m) strike dip rake length(m) width(m) slip(m) start(s)
0
CNTL
grid() {  # seed -> a 41 x 41 grid of 9-character fields, CR LF
  awk -v seed="$1" 'BEGIN { srand(seed); for (r = 0; r < 41; ++r) { line = "";
    for (c = 0; c < 41; ++c) line = line sprintf("%9.3f", seed < 0 ? -4 - rand() : rand() - 0.5);
    printf "%s\r\n", line } }'
}
grid -1 > "$work/run/topo.dat"
for t in $(seq 0 10 590); do grid "$((t + 1))" > "$work/run/$(printf 'height.t-%04d.dat' "$t")"; done
grid 7 > "$work/run/height-max.dat"
status=0
"$tool" "$work/run" "$work/disk/run.nc" > "$work/out.txt" 2>&1 || status=$?
cat "$work/out.txt"
[ "$status" = 2 ] || fail "exit status $status, expected 2 (a failed conversion)"
grep -q "No space left on device" "$work/out.txt" || fail "the message does not name the full disk"
[ -z "$(ls -A "$work/disk")" ] || fail "left behind: $(ls -A "$work/disk")"
echo "ok: full disk reported, status 2, nothing left"

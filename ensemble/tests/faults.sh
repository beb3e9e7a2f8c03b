#!/usr/bin/env bash
# Fault injection into ensembles, through the real backends, with the
# stand-in simulator (ensemble_fake_simulator: the faults are the ensemble's,
# not the simulator's).  Each faulted folder must end, after the reruns the
# user would make, with a summary byte for byte equal to that of an
# undisturbed run of the same table.
#
#   faults.sh SECTION ENSEMBLE FAKE_SIMULATOR WORK_DIR
#
# Sections:
#   local  two runs at once (the lock), kill -9 of 'ensemble run' and of a
#          running simulator, outputs changed after a run finished, bad
#          tables and sources at planning time
#   disk   a full disk during a scenario and during 'reduce' (a tmpfs of a
#          few MB; needs root: skipped, status 77, where it cannot be mounted,
#          except under CI=true, where that is a failure)
#   slurm  a task cancelled, a task past its time limit, the node set down
#          and resumed, tasks Slurm does not know (skipped, status 77, when no
#          Slurm node answers, except with ENSEMBLE_REQUIRE_SLURM=1)
set -uo pipefail
section=$1 exe=$2 fake=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  # No job of this test is left to Slurm.
  local jobs
  for jobs in "$work"/*/slurm/jobs; do
    [ -f "$jobs" ] && awk '$2 != "60000000" {print $2}' "$jobs" | xargs -r scancel 2> /dev/null
  done
  exit 1
}
say() { echo "== $*"; }

# run STATUS CMD...: runs CMD, keeps its output (both streams) in $out and
# fails unless it ended with STATUS.
run() {
  local want=$1
  shift
  out=$("$@" 2>&1)
  local got=$?
  [ "$got" = "$want" ] || fail "'$*' ended with status $got, not $want:
$out"
}
# has TEXT: $out holds TEXT.
has() { grep -qF -- "$1" <<< "$out" || fail "expected '$1' in:
$out"; }
lacks() { ! grep -qF -- "$1" <<< "$out" || fail "did not expect '$1' in:
$out"; }

# until_true SECONDS CMD...: waits for CMD to succeed.
until_true() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt "$end" ] || fail "gave up after ${limit}s waiting for: $*"
    sleep 0.2
  done
}

# The processes whose working folder lies in $1 (a scenario's simulator):
# one look at /proc, quick even on a loaded machine, where a readlink per
# process took longer than the seconds a scenario sleeps.
procs_in() {
  # (find fails for a process that ends while it looks: no matter.)
  { find /proc/[0-9]*/cwd -maxdepth 0 \( -lname "$1" -o -lname "$1/*" \) 2> /dev/null || :; } | cut -d/ -f3
}
none_in() { [ -z "$(procs_in "$1")" ]; }
# The simulator running scenario $2 of folder $1, into $sim.
simulator_of() { procs_in "$1/runs/$2" | head -1; }
has_simulator() { sim=$(simulator_of "$1" "$2") && [ -n "$sim" ]; }
record_is() { grep -qx "status $3" "$1/state/$2" 2> /dev/null; }

# same_summary DIR: DIR/summary/ holds exactly the undisturbed run's files.
same_summary() {
  [ -d "$1/summary" ] || fail "$1/summary is missing"
  diff -r "$work/ref/summary" "$1/summary" > /dev/null || fail "$1/summary differs from the undisturbed summary:
$(diff -rq "$work/ref/summary" "$1/summary")"
  echo "   summary of $1: $(find "$1/summary" -type f | wc -l) files, byte for byte those of the undisturbed run"
}
no_part_files() {
  local left
  left=$(find "$1" -name '*.part' -o -name '*.tmp[0-9]*' -o -name 'summary.part' -o -name 'summary.old')
  [ -z "$left" ] || fail "half-written files left in $1: $left"
}

plan() { run 0 "$exe" plan "$work/table.csv" "$1" --topo "$work/seafloor.topo" --gauges "$work/gauges.txt"; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# The example's bathymetry; five scenarios of which two take a few seconds
# (the stand-in sleeps N s for "sleepN"; FAKE_SIMULATOR_SLEEP overrides N).
gzip -dc "$root/examples/tohoku2011/seafloor.topo.gz" > "$work/seafloor.topo"
cat > "$work/table.csv" << 'CSV'
name,south,north,west,east,mw,lat,lon,depth_km,strike,dip,rake,weight
a,37,41,140,145,7.5,38.5,143.5,20,193,14,90,1
b-sleep4,37,41,140,145,7.6,38.9,143.6,20,193,14,90,2
c-sleep4,37,41,140,145,7.7,39.3,143.7,20,193,14,90,1
d,37,41,140,145,7.8,37.9,143.4,20,193,14,90,1
e,37,41,140,145,7.9,39.7,143.8,20,193,14,90,3
CSV
printf 'Miyako 39.63 142.19\nOnagawa 38.23 141.68\n' > "$work/gauges.txt"

# The undisturbed run.
plan "$work/ref"
FAKE_SIMULATOR_SLEEP=0 run 0 "$exe" run "$work/ref" --jobs 2 --simulator "$fake"
run 0 "$exe" reduce "$work/ref"

section_local() {
  local k=$work/killed s=$work/simkill
  say "two runs at once; kill -9 of 'ensemble run'"
  plan "$k"
  "$exe" run "$k" --jobs 1 --simulator "$fake" > "$work/first.txt" 2>&1 &
  local first=$!
  until_true 30 record_is "$k" b-sleep4 running
  until_true 10 has_simulator "$k" b-sleep4
  run 2 "$exe" run "$k" --simulator "$fake"
  has "$k is in use by 'ensemble run' (process $first on $(hostname), started "
  has "$k/run.lock is locked; wait for it to end, or stop it"
  echo "   second run: ${out#ensemble: }"
  run 2 "$exe" plan "$work/table.csv" "$k" --topo "$work/seafloor.topo" --gauges "$work/gauges.txt"
  has "is in use by 'ensemble run' (process $first"
  kill -9 "$first"
  wait "$first" 2> /dev/null
  # Its scenario stops with it: no simulator is left running in the folder.
  until_true 10 none_in "$k"
  grep -qx "message stopped by signal 15 (Terminated) while the simulator ran" "$k/state/b-sleep4" ||
    fail "b-sleep4's record: $(cat "$k/state/b-sleep4")"
  record_is "$k" a done || fail "a did not finish before the kill"
  local a_time
  a_time=$(stat -c %Y.%y "$k/runs/a/stdout.txt")
  FAKE_SIMULATOR_SLEEP=0 run 0 "$exe" run "$k" --jobs 2 --simulator "$fake"
  has "Taking over $k/run.lock from 'ensemble run' (process $first on $(hostname), started "
  has "which no longer runs"
  has "5 scenarios: 1 finished before (skipped), 4 to run"
  has "4 ran, 0 failed, 1 finished before"
  echo "   rerun: $(grep -F 'Taking over' <<< "$out")"
  [ "$(stat -c %Y.%y "$k/runs/a/stdout.txt")" = "$a_time" ] || fail "scenario a ran twice"
  run 0 "$exe" reduce "$k"
  same_summary "$k"

  say "kill -9 of a running simulator"
  plan "$s"
  "$exe" run "$s" --jobs 2 --simulator "$fake" > "$work/simkill.txt" 2>&1 &
  local pool=$!
  until_true 30 has_simulator "$s" b-sleep4
  kill -9 "$sim"
  wait "$pool"
  local st=$?
  out=$(cat "$work/simkill.txt")
  [ $st = 1 ] || fail "the run ended with status $st: $out"
  has "FAILED b-sleep4 ($s/runs/b-sleep4): the simulator ended with killed by signal 9 (Killed)"
  has "4 ran, 1 failed, 0 finished before"
  echo "   $(grep -F 'FAILED' <<< "$out")"
  # The failed scenario keeps its inputs (the points list is one) and its console only.
  [ "$(ls "$s/runs/b-sleep4" | tr '\n' ' ')" = "cntl.txt points.txt seafloor.topo stderr.txt stdout.txt " ] ||
    fail "left in the failed run folder: $(ls "$s/runs/b-sleep4")"
  no_part_files "$s"
  run 0 "$exe" run "$s" --jobs 2 --simulator "$fake"
  has "5 scenarios: 4 finished before (skipped), 1 to run"
  run 0 "$exe" reduce "$s"
  same_summary "$s"

  say "outputs changed after their run finished"
  truncate -s -7 "$s/runs/d/gauges/Miyako.csv"
  # Same size, one byte changed: only the digest tells.
  printf '9' | dd of="$s/runs/e/height-max.dat" bs=1 seek=100 conv=notrunc status=none
  run 1 "$exe" status "$s"
  has "incomplete"
  has "$s/runs/d/gauges/Miyako.csv holds"
  has "$s/runs/e/height-max.dat differs from the file the run finished with (SHA-256)"
  echo "$out" | grep -E '^(d|e) ' | sed 's/^/   /'
  run 2 "$exe" reduce "$s"
  has "2 of 5 scenarios have not finished (d, e)"
  run 0 "$exe" run "$s" --jobs 2 --simulator "$fake"
  has "5 scenarios: 3 finished before (skipped), 2 to run"
  run 0 "$exe" reduce "$s"
  same_summary "$s"

  say "bad tables and sources at planning time"
  # A model with a header line that lost its '%', and one subfault of two
  # outside the window: two warnings, the row accepted.
  local fsp=$work/model.fsp
  {
    printf '%% Event : TEST\n%% Size : LEN = 40 km WID = 10 km Mw = 7.25\n'
    printf '%% Mech : STRK = 193 DIP = 14 RAKE = 90\n'
    printf '%% Invs : Dx = 20 km Dz = 10 km\n%%        Nsbfs = 2 subfaults\n'
    printf '%% Coordinates are given for center of each subfault or segment\n'
    printf '   1.0  2.0  3.0\n'
    printf '%% LAT LON X==EW Y==NS Z SLIP RAKE TRUP\n'
    printf '38.5 143.5 0 0 15.0 2.5 90 0\n'
    printf '36.5 143.5 0 0 15.0 2.5 90 8\n'
  } > "$fsp"
  printf 'name,south,north,west,east,source,mw,lat,lon,depth_km,strike,dip,rake\n' > "$work/bad.csv"
  printf 'good,37,41,140,145,,7.5,38.5,143.5,20,193,14,90\n' >> "$work/bad.csv"
  printf 'model,37,41,140,145,model.fsp,,,,,,,\n' >> "$work/bad.csv"
  printf 'too-big,37,41,140,145,,9.9,38.5,143.5,20,193,14,90\n' >> "$work/bad.csv"
  run 2 "$exe" all "$work/bad.csv" "$work/bad" --topo "$work/seafloor.topo" --simulator "$fake"
  has "warning: $work/bad.csv:3:21: scenario model: $fsp:7: a line without '%'"
  has "warning: $work/bad.csv:3:21: scenario model: $fsp: 1 of 2 subfault centres lie outside the window"
  has "$work/bad.csv:4:"
  echo "$out" | sed 's/^/   /'
  [ ! -e "$work/bad" ] || fail "a refused table left $work/bad"
  sed -i '/^too-big/d' "$work/bad.csv"
  run 0 "$exe" plan "$work/bad.csv" "$work/bad" --topo "$work/seafloor.topo"
  has "warning: $work/bad.csv:3:21: scenario model: $fsp:7: a line without '%'"
  has "Planned 2 scenarios"
}

section_disk() {
  local mnt=$work/disk
  mkdir -p "$mnt"
  if ! mount -t tmpfs -o size=5m tmpfs "$mnt" 2> "$work/mount.txt"; then
    [ "${CI:-}" = true ] && fail "cannot mount a tmpfs for the full disk ($(cat "$work/mount.txt"))"
    echo "skipped: cannot mount a tmpfs here ($(cat "$work/mount.txt")): the full-disk faults need root"
    exit 77
  fi
  trap 'umount "$mnt" 2> /dev/null' EXIT
  local d=$mnt/ens
  # The bathymetry stays outside (4 MB): the folder links it.
  plan "$d"
  rm "$d/seafloor.topo"
  ln -s "$work/seafloor.topo" "$d/seafloor.topo"
  # fill BYTES: leaves about BYTES free on the small file system.
  fill() {
    rm -f "$mnt/filler"
    local avail
    avail=$(df -B1 --output=avail "$mnt" | tail -1)
    [ "$avail" -gt "$1" ] && fallocate -l $((avail - $1)) "$mnt/filler"
  }
  say "full disk during a scenario"
  # Room for about one and a half scenarios.
  fill 900000
  FAKE_SIMULATOR_SLEEP=0 run 2 "$exe" run "$d" --jobs 1 --simulator "$fake"
  has "No space left on device"
  has "stopped for want of disk space ($d/runs/"
  has "free space on the file system of $d and run the same command again"
  echo "$out" | grep -E 'FAILED|ensemble:' | sed 's/^/   /'
  no_part_files "$d"
  local done_before
  done_before=$(grep -lx "status done" "$d"/state/* | wc -l)
  [ "$done_before" -ge 1 ] && [ "$done_before" -lt 5 ] || fail "$done_before scenarios finished before the disk filled"
  # The scenarios that finished are whole (their outputs match their records).
  run 1 "$exe" status "$d"
  has "done $done_before / running 0 / failed 1 / queued $((4 - done_before))"
  lacks "incomplete"
  rm "$mnt/filler"
  FAKE_SIMULATOR_SLEEP=0 run 0 "$exe" run "$d" --jobs 1 --simulator "$fake"
  has "5 scenarios: $done_before finished before (skipped), $((5 - done_before)) to run"
  run 0 "$exe" reduce "$d"
  same_summary "$d"

  say "full disk during reduce"
  # Room for a tenth, three quarters and nineteen twentieths of a summary:
  # the grids, the NetCDF and the maps fail in turn.
  local size room
  size=$(du -sb "$work/ref/summary" | cut -f1)
  for room in $((size / 10)) $((size * 79 / 100)) $((size * 19 / 20)); do
    fill "$room"
    run 2 "$exe" reduce "$d"
    has "No space left on device"
    has "($d/summary is unchanged)"
    echo "   room for $room of $size bytes: ${out##*$'\n'}"
    no_part_files "$d"
    same_summary "$d"
  done
  rm "$mnt/filler"
  run 0 "$exe" reduce "$d"
  same_summary "$d"
  umount "$mnt"
  trap - EXIT
}

# Whether a Slurm node is idle, waiting up to a minute for one: a node
# whose jobs (another test's) just ended is "completing" for a while.
slurm_idle() {
  command -v sinfo > /dev/null || return 1
  local i
  for i in $(seq 60); do
    sinfo -h -o %t 2> /dev/null | grep -qx idle && return 0
    sinfo -h -o %t 2> /dev/null | grep -qE '^(comp|mix|alloc)' || return 1
    sleep 1
  done
  return 1
}

section_slurm() {
  if ! slurm_idle; then
    [ "${ENSEMBLE_REQUIRE_SLURM:-0}" = 1 ] && fail "no idle Slurm node (start one with tools/slurm/start-local.sh)"
    echo "no idle Slurm node: skipped (start one with tools/slurm/start-local.sh)"
    exit 77
  fi
  local node
  node=$(sinfo -h -o %n | head -1)
  local f=$work/slurm-faults l=$work/slurm-lost
  # slurm_state FOLDER INDEX: the state Slurm gives the task.
  array_of() { awk '$1 == "array" {print $2}' "$1/slurm/jobs" 2> /dev/null; }
  task_state() { squeue -h -r -t all -j "$(array_of "$1")_$2" -o %T 2> /dev/null; }
  new_array() { [ -n "$(array_of "$1")" ] && [ "$(array_of "$1")" != "$2" ]; }
  running() { [ "$(task_state "$1" "$2")" = RUNNING ]; }
  pending() { [ "$(task_state "$1" "$2")" = PENDING ]; }

  say "Slurm: a task cancelled, a task past its time limit"
  plan "$f"
  FAKE_SIMULATOR_SLEEP=60 "$exe" run "$f" --backend slurm --jobs 2 --wait --simulator "$fake" > "$work/wait1.txt" 2>&1 &
  local waiter=$!
  until_true 30 new_array "$f" none
  local array
  array=$(array_of "$f")
  until_true 30 running "$f" 1
  scancel "${array}_1"
  until_true 30 running "$f" 2
  # A time limit of 0 minutes: Slurm ends the task at its next check (30 s at most).
  scontrol update jobid="${array}_2" TimeLimit=0
  local t0=$SECONDS
  wait "$waiter"
  local st=$?
  out=$(cat "$work/wait1.txt")
  [ $st = 1 ] || fail "--wait ended with status $st: $out"
  echo "   --wait ended $((SECONDS - t0)) s after the time limit was set:"
  echo "$out" | grep -E 'FAILED|ran,|Reduction|Not every' | sed 's/^/     /'
  has "3 ran, 2 failed, 0 finished before"
  run 1 "$exe" status "$f"
  has "Slurm: CANCELLED, cancelled (scancel)"
  has "Slurm: TIMEOUT, it ran past its time limit (--time)"
  echo "$out" | grep -E '^(b|c)-' | sed 's/^/   /'

  say "Slurm: the node set down and resumed while tasks run"
  FAKE_SIMULATOR_SLEEP=5 run 0 "$exe" run "$f" --backend slurm --jobs 2 --simulator "$fake"
  has "5 scenarios: 3 finished before (skipped), 2 to run"
  until_true 30 running "$f" 1
  until_true 30 running "$f" 2
  # Slurm says RUNNING as soon as it starts a task's job step; wait until
  # each task has recorded its scenario as running too, so that the signal
  # the node's loss sends reaches a task that records it (a task stopped
  # before it has recorded anything stays "queued", not "requeued").
  until_true 30 sh -c "'$exe' status '$f' | grep -qE '^b-sleep4 +running'"
  until_true 30 sh -c "'$exe' status '$f' | grep -qE '^c-sleep4 +running'"
  # Whatever happens next, the node is given back.
  trap 'scontrol update nodename="$node" state=resume 2> /dev/null' EXIT
  scontrol update nodename="$node" state=down reason="ensemble fault test"
  until_true 30 pending "$f" 1
  until_true 30 pending "$f" 2
  run 1 "$exe" status "$f"
  has "requeued"
  echo "$out" | grep -E '^(b|c)-' | sed 's/^/   /'
  # While Slurm holds the tasks, no second submission.
  run 2 "$exe" run "$f" --backend slurm --simulator "$fake"
  has "job array $(array_of "$f") of this ensemble still has 2 tasks pending or running (1-2)"
  echo "   second run: ${out#ensemble: }"
  scontrol update nodename="$node" state=resume 2> /dev/null
  until_true 60 sh -c "sinfo -h -n '$node' -o %t | grep -qx idle"
  trap - EXIT
  # Requeued tasks may start again only two minutes later; not here.  The
  # controller may take in the requeue after the first update, so the start
  # is asked for again at each look until the tasks have run.
  array=$(array_of "$f")
  until_true 60 sh -c "scontrol update jobid='$array' StartTime=now 2> /dev/null; '$exe' status '$f' > /dev/null"
  until_true 60 sh -c "'$exe' status '$f' | grep -q 'reduction job .*: COMPLETED'"
  same_summary "$f"

  say "Slurm: tasks that Slurm does not know"
  plan "$l"
  FAKE_SIMULATOR_SLEEP=0 run 0 "$exe" task "$l" 0 --simulator "$fake"
  FAKE_SIMULATOR_SLEEP=0 run 0 "$exe" task "$l" 4 --simulator "$fake"
  # An sbatch that answers with a job number the controller never gave
  # (as after a controller that lost its state): no task of it exists.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\necho 60000000\n' > "$work/bin/sbatch"
  chmod +x "$work/bin/sbatch"
  t0=$SECONDS
  PATH=$work/bin:$PATH run 1 "$exe" run "$l" --backend slurm --jobs 2 --wait --simulator "$fake"
  echo "   --wait ended after $((SECONDS - t0)) s:"
  echo "$out" | grep -E 'FAILED|ran,|Reduction' | sed 's/^/     /'
  has "FAILED b-sleep4 ($l/runs/b-sleep4): lost: Slurm no longer knows job 60000000_1"
  has "0 ran, 3 failed, 2 finished before"
  has "Reduction job: unknown to Slurm"
  run 1 "$exe" status "$l"
  has "lost: Slurm no longer knows job 60000000_3"
  FAKE_SIMULATOR_SLEEP=0 run 0 "$exe" run "$l" --backend slurm --jobs 2 --wait --simulator "$fake"
  has "5 scenarios: 2 finished before (skipped), 3 to run"
  has "Reduction job: COMPLETED"
  same_summary "$l"
}

case "$section" in
  local) section_local ;;
  disk) section_disk ;;
  slurm) section_slurm ;;
  *) fail "unknown section '$section' (local, disk or slurm)" ;;
esac
echo "faults ($section): every check passed"
rm -rf "$work" 2> /dev/null
exit 0

#!/usr/bin/env bash
# Starts a single-node Slurm on this machine (munge, slurmctld and slurmd on
# localhost, without systemd), for trying and testing 'ensemble run --backend
# slurm'.  Needs root and Debian's munge, slurmctld, slurmd and slurm-client
# (tools/setup.sh installs them).  Safe to run again: an idle node is left as
# it is.  Writes /etc/slurm/slurm.conf unless one not written by this script
# is there (then it stops; remove it or pass --force).
#
#   bash tools/slurm/start-local.sh [--force]
set -euo pipefail
conf=/etc/slurm/slurm.conf
marker="# Written by tools/slurm/start-local.sh"
force=${1:-}

say() { echo "start-local.sh: $*"; }
die() { echo "start-local.sh: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (it starts system daemons)"
for p in munged slurmctld slurmd sinfo; do
  command -v "$p" > /dev/null || die "$p is missing: install munge slurmctld slurmd slurm-client (tools/setup.sh)"
done

node=$(hostname -s)
if sinfo -h -n "$node" -o %t 2> /dev/null | grep -qx idle; then
  say "Slurm is up: node $node idle"
  exit 0
fi

# munge: the key (Debian's package makes one; a fresh container may lack it),
# its run folder, and the daemon as the munge user.
if [ ! -s /etc/munge/munge.key ]; then
  mkdir -p /etc/munge
  dd if=/dev/urandom of=/etc/munge/munge.key bs=1 count=1024 status=none
fi
chown munge:munge /etc/munge/munge.key
chmod 400 /etc/munge/munge.key
mkdir -p /run/munge /var/log/munge /var/lib/munge
chown munge:munge /run/munge /var/log/munge /var/lib/munge
if ! pgrep -u munge -x munged > /dev/null; then
  runuser -u munge -- /usr/sbin/munged
fi

# The configuration: one node, the cores of this machine, no cgroups.
if [ -f "$conf" ] && ! grep -q "^$marker" "$conf" && [ "$force" != --force ]; then
  die "$conf was not written by this script: remove it or pass --force"
fi
cpus=$(nproc)
mem=$(( $(awk '/MemTotal/ {print int($2 / 1024)}' /proc/meminfo) * 9 / 10 ))
mkdir -p /etc/slurm /var/spool/slurmctld /var/spool/slurmd /var/log/slurm
chown slurm:slurm /var/spool/slurmctld /var/log/slurm
cat > "$conf" <<CONF
$marker for a single-node cluster on this machine.
ClusterName=local
SlurmctldHost=$node(127.0.0.1)
SlurmUser=slurm
AuthType=auth/munge
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
SlurmctldPidFile=/run/slurmctld.pid
SlurmdPidFile=/run/slurmd.pid
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=300
JobCompType=jobcomp/filetxt
JobCompLoc=/var/log/slurm/jobcomp.log
SlurmctldTimeout=30
SlurmdTimeout=60
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
touch /var/log/slurm/jobcomp.log
chown slurm:slurm /var/log/slurm/jobcomp.log

pgrep -x slurmctld > /dev/null || slurmctld
pgrep -x slurmd > /dev/null || slurmd
for _ in $(seq 60); do
  state=$(sinfo -h -n "$node" -o %t 2> /dev/null || true)
  case "$state" in
    idle) say "Slurm is up: node $node idle ($cpus CPUs)"; exit 0 ;;
    down*|drain*) scontrol update nodename="$node" state=resume 2> /dev/null || true ;;
  esac
  sleep 1
done
die "the node did not become idle (state '${state:-none}'); see /var/log/slurm/slurmctld.log and slurmd.log"

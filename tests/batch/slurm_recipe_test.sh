#!/usr/bin/env bash
# Starts a single-node Slurm cluster on this machine (munged, slurmctld and slurmd with their own
# configuration, sockets and state in a scratch folder), submits deploy/slurm/restor-array.sbatch
# as a three-task array, and checks that the shards together equal a one-machine run. Everything
# it started is stopped and removed at the end. Needs root (slurmd starts jobs as their user).
# Usage: slurm_recipe_test.sh RESTOR MAKE_TREE SOURCE_DIR
set -euo pipefail
export RESTOR="$1" MAKE_TREE="$2"
source_dir="$3"
if [[ $(id -u) -ne 0 ]]; then echo "needs root to start slurmd"; exit 77; fi
for tool in munged slurmctld slurmd sbatch sinfo; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work="$(mktemp -d /tmp/restor-slurm.XXXXXX)"
chmod 0755 "$work"
pids=()
cleanup() {
    local status=$?
    if ((status != 0)); then
        for log in slurmctld.log slurmd.log munged.log; do
            [[ -e "$work/$log" ]] && { echo "--- $log"; tail -n 30 "$work/$log"; }
        done
        for log in "$work"/job-*.log; do [[ -e "$log" ]] && { echo "--- $log"; cat "$log"; }; done
    fi
    scancel --quiet --full "--name=restor-test" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
source "$source_dir/tests/batch/recipe_common.sh"
make_reference

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# munge: a key of our own and a socket in the scratch folder.
mkdir -p "$work/munge"
chmod 0700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$work/munge/munge.key"
munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.sock" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" \
    --seed-file="$work/munge/munged.seed"
for _ in $(seq 50); do [[ -s "$work/munge/munged.pid" ]] && break; sleep 0.1; done
pids+=("$(cat "$work/munge/munged.pid")")

node="$(hostname -s)"
cpus="$(nproc)"
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=restortest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.sock
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO
CONF
slurmctld -i -f "$SLURM_CONF"
for _ in $(seq 100); do [[ -s "$work/slurmctld.pid" ]] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmctld.pid")")
slurmd -f "$SLURM_CONF" -N "$node"
for _ in $(seq 100); do [[ -s "$work/slurmd.pid" ]] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmd.pid")")

# The node must be idle before jobs are given to it.
state=""
for _ in $(seq 120); do
    state="$(sinfo -h -N -n "$node" -o %T 2>/dev/null || true)"
    [[ "$state" == idle ]] && break
    [[ "$state" == down* || "$state" == drain* ]] && scontrol update nodename="$node" state=resume 2>/dev/null || true
    sleep 1
done
[[ "$state" == idle ]] || { echo "the Slurm node did not become idle (state: $state)"; exit 1; }

out="$work/sharded"
status=0
sbatch --wait --job-name=restor-test --array=1-3 --cpus-per-task=1 --mem-per-cpu=0 \
    --output="$work/job-%a.log" --export=ALL \
    "$source_dir/deploy/slurm/restor-array.sbatch" "$work/in" "$out" >"$work/sbatch.log" 2>&1 ||
    status=$?
# A task ends with status 1 when its shard holds one of the tree's refused files.
if ((status > 1)); then
    cat "$work/sbatch.log"
    echo "sbatch failed with status $status"
    exit 1
fi
ls "$out/.restor" | grep -c '^journal-[123]-of-3.jsonl$' | grep -qx 3 ||
    { echo "expected three shard journals"; ls -la "$out/.restor"; exit 1; }
same_as_reference "$out"
echo "slurm recipe: three array tasks equal the one-machine run"

#!/bin/sh
# A one-node Slurm cluster on localhost for the tests, all of it in one
# folder: its own munge key and socket, slurm.conf, state, spool and logs;
# no cgroup plugins, no accounting.
#
# usage: local_slurm.sh start DIR CONTROLLER_PORT NODE_PORT
#        local_slurm.sh stop DIR
# start exits 77 with the reason on standard error when the daemons cannot
# run here (not installed, or they do not come up); clients then use
# SLURM_CONF=DIR/slurm.conf.
set -u
cmd=$1
dir=$2

skip() {
    echo "local_slurm: $*" >&2
    "$0" stop "$dir" >/dev/null 2>&1
    exit 77
}

if [ "$cmd" = stop ]; then
    SLURM_CONF=$dir/slurm.conf scontrol shutdown >/dev/null 2>&1
    for name in slurmd slurmctld; do
        pid=$(cat "$dir/$name.pid" 2>/dev/null) || continue
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        kill -9 "$pid" 2>/dev/null
    done
    [ -S "$dir/munge.socket" ] && munged --stop --socket="$dir/munge.socket" >/dev/null 2>&1
    pid=$(cat "$dir/munged.pid" 2>/dev/null) && kill "$pid" 2>/dev/null
    exit 0
fi

controllerPort=$3
nodePort=$4
for program in munged slurmctld slurmd sbatch squeue sinfo scontrol; do
    command -v "$program" >/dev/null 2>&1 ||
        skip "$program is not installed (Debian: munge, slurm-wlm; scripts/setup.sh --test installs them)"
done
user=$(id -un)
mkdir -p "$dir/state" "$dir/spool" "$dir/log" || skip "cannot make $dir"
chmod 700 "$dir"
dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 2>/dev/null && chmod 600 "$dir/munge.key"
munged --force --socket="$dir/munge.socket" --key-file="$dir/munge.key" \
    --log-file="$dir/log/munged.log" --pid-file="$dir/munged.pid" --seed-file="$dir/munged.seed" \
    >/dev/null 2>&1 || skip "munged does not start: $(tail -n 1 "$dir/log/munged.log" 2>/dev/null)"

cat >"$dir/slurm.conf" <<CONF
ClusterName=shotscenetest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$controllerPort
SlurmdPort=$nodePort
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=local Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"
slurmctld -f "$SLURM_CONF" >/dev/null 2>&1 ||
    skip "slurmctld does not start: $(tail -n 1 "$dir/log/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" -N localhost >/dev/null 2>&1 ||
    skip "slurmd does not start: $(tail -n 1 "$dir/log/slurmd.log" 2>/dev/null)"
i=0
while [ $i -lt 300 ]; do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && exit 0
    sleep 0.1
    i=$((i + 1))
done
skip "the node does not come up: $(tail -n 1 "$dir/log/slurmd.log" 2>/dev/null)"

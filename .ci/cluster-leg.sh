#!/usr/bin/env bash
# The command line on a cluster without a coordinator: a one-node Slurm
# (munge, slurmctld, slurmd, with a configuration of their own under a
# temporary folder) runs a two-task array over a folder of 40 documents with
# --shard, --report and --skip-done; one task is killed in its middle and
# run again; then GNU parallel runs two shards over a fresh copy of the
# folder. Every document must be converted exactly once, with no "_new"
# output, its text the same bytes as an unsharded run's, and the reports
# must add up to the folder. Before that, two cases of a report: one on a
# file system that fills up while a record is written, run again; one
# folder converted under two mount points into one report. Every daemon
# started and every file system mounted here is stopped or unmounted on
# exit.
# Usage: .ci/cluster-leg.sh [path to the built tarvel]
set -euo pipefail
cd "$(dirname "$0")/.."
tarvel=$(readlink -f "${1:-build-ci/app/tarvel}")
[ -x "$tarvel" ] || { echo "no tarvel at $tarvel" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive

missing=()
command -v slurmctld >/dev/null || missing+=(slurm-wlm)
command -v munged >/dev/null || missing+=(munge)
command -v parallel >/dev/null || missing+=(parallel)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/tarvel-cluster.XXXXXX)
daemons=()
mounts=()
stop_all() {
    local status=$?
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    if [ -n "${SLURM_CONF:-}" ] && [ -e "$SLURM_CONF" ]; then
        scancel --quiet --user=root 2>/dev/null || true
    fi
    # Newest first: slurmd, slurmctld, then munged.
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
        kill "${daemons[i]}" 2>/dev/null || true
    done
    for pid in "${daemons[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    if [ $status -ne 0 ]; then
        for log in "$work"/*.log; do
            [ -e "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
        done
    fi
    rm -rf "$work"
    exit $status
}
trap stop_all EXIT
trap "exit 130" INT
trap "exit 143" TERM
fail() { echo "cluster leg: $*" >&2; exit 1; }
# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}

# Each engine keeps its private files under this run's TMPDIR, where a
# leftover shows.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/munge" "$work/state" "$work/spool" "$work/reports"

echo "-- documents"
# Eight different documents, each copied to five names across subfolders
# (blanks and Chinese names included); the eight are also converted in one
# unsharded run, whose texts every shard's must match byte for byte.
mkdir -p "$work/made" "$work/reference" "$work/docs"
for i in $(seq 1 8); do
    printf '第 %d 份文档\nDocument %d of the cluster leg.\n' "$i" "$i" >"$work/made/d$i.txt"
done
"$tarvel" convert --to docx --engines 1 "$work"/made/d*.txt >/dev/null
cp "$work"/made/d*.docx "$work/reference/"
"$tarvel" convert --to txt --from docx --engines 1 "$work/reference" >/dev/null
n=0
for i in $(seq 1 8); do
    for place in "" "子 目录/" "a/b/" "c/" "季度 报告/"; do
        n=$((n + 1))
        mkdir -p "$work/docs/$place"
        cp "$work/made/d$i.docx" "$work/docs/${place}文档 $n.docx"
        printf '%s\t%s\n' "${place}文档 $n" "d$i" >>"$work/expected"
    done
done
[ "$n" -eq 40 ] || fail "made $n documents"
cp -r "$work/docs" "$work/docs-parallel"

# Checks one converted folder: one whole text per document, the same bytes
# as the unsharded run's, nothing else.
check_folder() {
    local folder=$1 name source
    while IFS=$'\t' read -r name source; do
        cmp -s "$folder/$name.txt" "$work/reference/$source.txt" || fail "$folder/$name.txt differs from the unsharded run"
    done <"$work/expected"
    [ "$(find "$folder" -name '*.txt' | wc -l)" -eq 40 ] || fail "$folder: not 40 texts"
    [ -z "$(find "$folder" -name '*_new*')" ] || fail "$folder: a _new output: $(find "$folder" -name '*_new*')"
}
# Checks the reports of one run: each document's last record says it is
# converted, and no document was converted twice.
check_reports() {
    local summary
    summary=$("$tarvel" report "$@") || fail "reports do not say all converted: $summary"
    echo "$summary"
    grep -qE '^total +40$' <<<"$summary" || fail "reports do not add up to the folder"
    local twice
    twice=$(cat "$@" | grep '"outcome":"converted"' | sed -E 's/^\{"path":("([^"\\]|\\.)*").*/\1/' | sort | uniq -d)
    [ -z "$twice" ] || fail "converted twice: $twice"
}
no_engines() { ! pgrep -f "$TMPDIR/tarvel-engine-" >/dev/null; }
node_idle() { sinfo -h -N -o %t 2>/dev/null | grep -qx idle; }
array_ended() { [ -z "$(squeue -h -j "$job" 2>/dev/null)" ]; }
records() { if [ -e "$1" ]; then grep -c . "$1"; else echo 0; fi; }
converting() { [ "$(records "$work/reports/slurm-1.jsonl")" -ge 3 ]; }

# The documents of a folder, one name a line, below the folder.
names_below() { (cd "$1" && find . -name '*.docx' | sed 's|^\./||' | sort); }
# The keys of a report's records, one a line, sorted and once each.
keys_of() { sed -E 's/^\{"path":"([^"\\]|\\.)*","key":"(([^"\\]|\\.)*)".*/\2/' "$1" | sort -u; }

echo "-- a report on a file system that fills up while a record is written"
# Small: a few documents, the report alone on a tmpfs of its own. Blank
# lines (which a sum passes over) fill the report's first page but for a
# few bytes, and a filler takes every other page, so the first record is
# cut short by the full disk.
mkdir -p "$work/torn/docs" "$work/torn/fs"
for i in 1 2 3 4; do cp "$work/made/d$i.docx" "$work/torn/docs/文档 $i.docx"; done
report=$work/torn/fs/report.jsonl
if mount -t tmpfs -o size=64k tarvel-ci-full "$work/torn/fs" 2>/dev/null; then
    mounts+=("$work/torn/fs")
    head -c 4000 /dev/zero | tr '\0' '\n' >"$report"
    dd if=/dev/zero of="$work/torn/fs/filler" bs=4k 2>/dev/null || true
    status=0
    "$tarvel" convert --to txt --from docx --engines 1 --report "$report" "$work/torn/docs" \
        >/dev/null 2>"$work/torn/first.log" || status=$?
    [ "$status" -eq 1 ] || fail "a run whose report filled up ended with $status, not 1"
    grep -q '无法写入报告 .*No space left on device' "$work/torn/first.log" ||
        fail "the full report was not said: $(cat "$work/torn/first.log")"
    [ "$(tail -c 1 "$report" | od -An -c | tr -d ' ')" != '\n' ] || fail "the full disk cut no record"
    rm "$work/torn/fs/filler"
else
    # No mount here: the cut record is written by hand.
    echo "cluster leg: tmpfs refused; the cut record is written by hand"
    "$tarvel" convert --to txt --from docx --engines 1 --report "$report" "$work/torn/docs" >/dev/null
    printf '{"path":"%s/文档 1.docx","key":"文档 1.docx","outcome":' "$work/torn/docs" >>"$report"
fi
"$tarvel" convert --to txt --from docx --engines 1 --skip-done --report "$report" "$work/torn/docs" >/dev/null
summary=$("$tarvel" report "$report" 2>"$work/torn/sum.log")  || true
echo "$summary"
grep -qE '^total +4$' <<<"$summary" || fail "the torn report does not count 4 documents: $summary"
# The cut line is named, and every record after it is whole: the run
# again recorded each document as done.
cut=$(grep -oE '第 [0-9]+ 行不是报告记录' "$work/torn/sum.log" | grep -oE '[0-9]+') ||
    fail "the cut line was not named: $(cat "$work/torn/sum.log")"
[ "$(wc -l <<<"$cut")" -eq 1 ] || fail "more than the cut line was not a record: $(cat "$work/torn/sum.log")"
after=$(tail -n +$((cut + 1)) "$report")
[ "$(grep -c '"reason":"done"' <<<"$after")" -eq 4 ] || fail "a record after the cut line was lost: $after"
[ -z "$(find "$work/torn/docs" -name '*_new*')" ] || fail "the run again made a _new output"

echo "-- one folder under two mount points, one report"
mkdir -p "$work/twice/docs/子 目录" "$work/twice/mnt-a" "$work/twice/mnt-b"
for i in 1 2; do cp "$work/made/d$i.docx" "$work/twice/docs/文档 $i.docx"; done
cp "$work/made/d3.docx" "$work/twice/docs/子 目录/文档 3.docx"
if mount --bind "$work/twice/docs" "$work/twice/mnt-a" 2>/dev/null; then
    mounts+=("$work/twice/mnt-a")
    mount --bind "$work/twice/docs" "$work/twice/mnt-b" || fail "the second bind mount was refused"
    mounts+=("$work/twice/mnt-b")
    report=$work/twice/report.jsonl
    for place in mnt-a mnt-b; do
        "$tarvel" convert --to txt --from docx --engines 1 --skip-done --report "$report" "$work/twice/$place" \
            >/dev/null || fail "the run under $place failed"
    done
    summary=$("$tarvel" report "$report") || fail "the report of both mount points does not say all converted"
    echo "$summary"
    grep -qE '^total +3$' <<<"$summary" || fail "the two mount points do not count 3 documents: $summary"
    diff <(keys_of "$report") <(names_below "$work/twice/docs") || fail "the records' keys are not the names below the folder"
    [ "$(grep -c "$work/twice/mnt-b/" "$report")" -eq 3 ] || fail "the run under mnt-b did not record each document"
    [ -z "$(find "$work/twice/docs" -name '*_new*')" ] || fail "the second mount point made a _new output"
else
    echo "cluster leg: bind mounts refused here; the two-mount-point case is skipped"
fi

echo "-- munge and a one-node Slurm"
mungekey --create --keyfile="$work/munge/munge.key" --force
chmod 0400 "$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" --log-file="$work/munged.log" 2>>"$work/munged.log" &
daemons+=($!)
wait_for 10 test -S "$work/munge/socket" || fail "munged did not start"

node=tarvelci1
# Ports nothing listens on, so that a Slurm of the machine's own is left
# alone.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}
port=$(free_port)
port2=$(free_port)
[ "$port" != "$port2" ] || port2=$((port + 1))
cat >"$work/slurm.conf" <<EOF
ClusterName=tarvelci
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$port2
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A requeued task waits for the credential lifetime before it runs again.
AuthInfo=socket=$work/munge/socket,cred_expire=10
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
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=2
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$(hostname) CPUs=2 RealMemory=2000 State=UNKNOWN
PartitionName=ci Nodes=$node Default=YES MaxTime=30 State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" 2>>"$work/slurmctld.log" &
daemons+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" 2>>"$work/slurmd.log" &
daemons+=($!)
wait_for 30 node_idle || fail "the node did not come up"

echo "-- Slurm array: two shards, one killed in its middle and run again"
cat >"$work/shard.sh" <<EOF
#!/bin/bash
echo \$\$ >"$work/task-\$SLURM_ARRAY_TASK_ID.pid"
exec "$tarvel" convert --to txt --from docx --engines 1 \\
    --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" \\
    --report "$work/reports/slurm-\$SLURM_ARRAY_TASK_ID.jsonl" --skip-done "$work/docs"
EOF
job=$(sbatch --parsable --array=0-1 --cpus-per-task=1 --output="$work/slurm-%a.log" \
    --chdir="$work" "$work/shard.sh")
# Killed as a lost node would be: no signal the program could answer.
wait_for 120 converting || fail "task 1 did not start converting"
kill -KILL "$(cat "$work/task-1.pid")"
before=$(records "$work/reports/slurm-1.jsonl")
wait_for 180 array_ended || fail "the array did not end"
wait_for 10 no_engines || fail "the killed task left an engine"
[ "$(find "$work/docs" -name '*.txt' | wc -l)" -lt 40 ] || fail "the killed task finished anyway"
scontrol requeue "${job}_1"
wait_for 180 array_ended || fail "the task run again did not end"
check_folder "$work/docs"
check_reports "$work"/reports/slurm-*.jsonl
# The run after the kill converts only what the killed one had not done.
again=$(tail -n +$((before + 1)) "$work/reports/slurm-1.jsonl")
again_done=$(grep -c '"reason":"done"' <<<"$again" || true)
again_converted=$(grep -c '"outcome":"converted"' <<<"$again" || true)
echo "shard 1: $before documents done before the kill; run again: $again_done skipped as done, $again_converted converted"
[ "$again_done" -ge "$before" ] || fail "the task run again converted documents done before the kill"

echo "-- GNU parallel: two local jobs, one shard each"
parallel --halt now,fail=1 --joblog "$work/joblog" -j2 \
    "$tarvel" convert --to txt --from docx --engines 1 --shard {}/2 \
    --report "$work/reports/parallel-{}.jsonl" --skip-done "$work/docs-parallel" ::: 0 1 >/dev/null
cat "$work/joblog"
check_folder "$work/docs-parallel"
check_reports "$work"/reports/parallel-*.jsonl
# Both ways split the folder alike. A document the killed task had written
# but not yet recorded is recorded by the run after it as done.
for k in 0 1; do
    diff <(sed -E 's/.*"path":"[^"]*docs[^/]*\/([^"]*)".*/\1/' "$work/reports/parallel-$k.jsonl" | sort) \
        <(grep -h -E '"outcome":"converted"|"reason":"done"' "$work/reports/slurm-$k.jsonl" |
            sed -E 's/.*"path":"[^"]*docs[^/]*\/([^"]*)".*/\1/' | sort -u) ||
        fail "shard $k differs between Slurm and parallel"
done
no_engines || fail "an engine was left running"
echo "cluster leg: ok"

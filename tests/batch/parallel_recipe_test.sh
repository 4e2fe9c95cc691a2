#!/usr/bin/env bash
# Runs deploy/parallel/restor-parallel.sh with two host names that a stand-in for ssh maps to this
# machine, and checks that the shards together equal a one-machine run.
# Usage: parallel_recipe_test.sh RESTOR MAKE_TREE SOURCE_DIR
set -euo pipefail
export RESTOR="$1" MAKE_TREE="$2"
source_dir="$3"
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
source "$source_dir/tests/batch/recipe_common.sh"
make_reference

# ssh HOST -- COMMAND...: runs the command here, through a shell as sshd would, and notes the host.
# sshd gives the command the login's HOME and SHELL (parallel's remote worker runs the job with
# $SHELL), whatever the caller's environment holds.
cat >"$work/ssh" <<'SH'
#!/bin/sh
host="$1"
shift
[ "$1" = "--" ] && shift
echo "$host" >>"$HOSTS_LOG"
login="$(getent passwd "$(id -u)")"
HOME="$(echo "$login" | cut -d: -f6)" SHELL="$(echo "$login" | cut -d: -f7)"
export HOME SHELL
exec sh -c "$*"
SH
chmod +x "$work/ssh"
export HOSTS_LOG="$work/hosts.log"

mkdir -p "$work/with space"
out="$work/with space/out"
status=0
PARALLEL="--ssh $work/ssh" SHARDS=3 \
    bash "$source_dir/deploy/parallel/restor-parallel.sh" alfa,beta "$work/in" "$out" -j 1 \
    >"$work/parallel.log" 2>&1 || status=$?
# Some files of the tree are meant to be refused: each shard holding one ends with status 1.
if ((status > 3)); then
    cat "$work/parallel.log"
    echo "parallel failed with status $status"
    exit 1
fi
for host in alfa beta; do
    grep -qx "$host" "$HOSTS_LOG" || { echo "no shard ran on $host"; cat "$HOSTS_LOG"; exit 1; }
done
ls "$out/.restor" | grep -c '^journal-[123]-of-3.jsonl$' | grep -qx 3 ||
    { echo "expected three shard journals"; cat "$work/parallel.log"; ls -la "$out/.restor"; exit 1; }
same_as_reference "$out"
echo "parallel recipe: shards on alfa and beta equal the one-machine run"

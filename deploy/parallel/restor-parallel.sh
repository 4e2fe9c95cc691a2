#!/usr/bin/env bash
# Converts an archive over several machines with GNU parallel: shard K/N of the files runs on one
# of the hosts through ssh, one restor per host at a time using all its processors. IN and OUT
# must be on a file system that every host sees at the same path, and restor must be installed on
# every host.
#
#   deploy/parallel/restor-parallel.sh HOST1,HOST2,HOST3 /archive/in /archive/out [restor options]
#
# The archive is cut into SHARDS pieces (default: four per host), so that a fast host takes more
# of them. Running the same line again resumes; `restor --summary OUT` reports on all shards.
# Extra options for parallel (for instance --ssh 'ssh -i key') go in $PARALLEL.
set -euo pipefail

if (($# < 3)); then
    echo "uso: $0 HOST1,HOST2,... CARTELLA_INPUT CARTELLA_OUTPUT [opzioni di restor]" >&2
    exit 2
fi
hosts="$1"
in="$2"
out="$3"
shift 3

IFS=, read -r -a host_list <<<"$hosts"
shards="${SHARDS:-$((4 * ${#host_list[@]}))}"
logins=()
for host in "${host_list[@]}"; do logins+=(--sshlogin "1/$host"); done

# -q quotes every word for the remote shell (paths with blanks arrive intact); --halt never lets
# the other shards run on when one ends with status 1 (some files not converted).
seq 1 "$shards" |
    parallel --will-cite -q "${logins[@]}" --halt never --line-buffer --tagstring 'shard {}' \
        "${RESTOR:-restor}" -i "$in" -o "$out" --shard "{}/$shards" "$@"

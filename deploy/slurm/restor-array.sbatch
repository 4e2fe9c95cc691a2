#!/usr/bin/env bash
# Converts an archive with a Slurm job array: array task K of N converts shard K/N of the files,
# with one restor per task using the task's processors. Every task writes its own journal in
# OUT/.restor/, so tasks never wait for each other; IN and OUT must be on a file system that every
# node sees at the same path.
#
#   sbatch --array=1-16 deploy/slurm/restor-array.sbatch /archive/letters /archive/letters-pdfa [restor options]
#
# Submitting the same command again resumes: converted files are skipped, only what is missing
# runs. `restor --summary OUT` prints the report of all tasks together. restor is taken from
# $RESTOR, or from PATH. A task ends with restor's status: 0 all converted, 1 some files not
# converted (see the summary), 130 interrupted (time limit or scancel: resubmit to finish).
#SBATCH --job-name=restor
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=4G
#SBATCH --time=12:00:00
#SBATCH --signal=TERM@120
set -euo pipefail

if (($# < 2)); then
    echo "uso: sbatch --array=1-N $0 CARTELLA_INPUT CARTELLA_OUTPUT [opzioni di restor]" >&2
    exit 2
fi
in="$1"
out="$2"
shift 2

: "${SLURM_ARRAY_TASK_ID:?va lanciato come job array: sbatch --array=1-N}"
shards="${SLURM_ARRAY_TASK_COUNT:-$((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1))}"
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))

exec "${RESTOR:-restor}" -i "$in" -o "$out" --shard "$shard/$shards" -j "${SLURM_CPUS_PER_TASK:-1}" "$@"

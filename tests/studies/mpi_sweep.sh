#!/bin/sh
# The table of a sweep shared among 2, 3 and 4 MPI ranks is the table of a
# run on threads, byte for byte.
#   mpi_sweep.sh MPIEXEC ADM1 SWEEP.toml
set -eu
mpiexec=$1
adm1=$2
study=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/adm1-mpi-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
as_root=""
if [ "$(id -u)" = 0 ]; then as_root="--allow-run-as-root"; fi

"$adm1" sweep "$study" --jobs 3 --output "$scratch/threads.csv"
for ranks in 2 3 4; do
  # shellcheck disable=SC2086
  "$mpiexec" $as_root --oversubscribe -n "$ranks" "$adm1" sweep "$study" --jobs 2 \
    --output "$scratch/ranks-$ranks.csv"
  cmp "$scratch/threads.csv" "$scratch/ranks-$ranks.csv"
done
# Standard output too: only rank 0 writes the table.
"$mpiexec" $as_root --oversubscribe -n 2 "$adm1" sweep "$study" --jobs 1 >"$scratch/stdout.csv"
cmp "$scratch/threads.csv" "$scratch/stdout.csv"
echo "MPI tables match the threaded one: $(wc -l <"$scratch/threads.csv") lines"

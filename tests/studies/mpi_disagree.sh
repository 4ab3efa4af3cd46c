#!/bin/sh
# Ranks that would see different studies end the job, with the rank and why,
# never with a table that mixes two studies: rank 0's sweep file is the one
# every rank runs, and a rank whose base scenario reads otherwise, or that
# cannot read it at all, stops the job with status 2.
#   mpi_disagree.sh MPIEXEC ADM1
set -eu
mpiexec=$1
adm1=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/adm1-mpi-disagree-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
as_root=""
if [ "$(id -u)" = 0 ]; then as_root="--allow-run-as-root"; fi
mkdir "$scratch/a" "$scratch/b" "$scratch/c"
study='scenario = "base.toml"
[parameters]
k_dis = [0.4, 0.5, 0.6]
[run]
days = 2
[record]
end = ["pH"]'
printf '%s\n' "$study" >"$scratch/a/study.toml"
printf '%s\n' "$study" >"$scratch/b/study.toml"
printf '%s\n' "$study" >"$scratch/c/study.toml"
printf '[volumes]\nV_liq = 3400\n' >"$scratch/a/base.toml"
printf '[volumes]\nV_liq = 3000\n' >"$scratch/b/base.toml"
# c has no base.toml at all.

check() {
  what=$1
  message=$2
  shift 2
  status=0
  # shellcheck disable=SC2086
  "$mpiexec" $as_root --oversubscribe "$@" >"$scratch/out.csv" 2>"$scratch/err.txt" || status=$?
  if [ "$status" != 2 ]; then
    echo "$what: exit status $status, not 2"; cat "$scratch/err.txt"; exit 1
  fi
  if ! grep -qF "$message" "$scratch/err.txt"; then
    echo "$what: no '$message' in:"; cat "$scratch/err.txt"; exit 1
  fi
  if [ -s "$scratch/out.csv" ]; then
    echo "$what: a table was written"; cat "$scratch/out.csv"; exit 1
  fi
}

check "another base scenario on rank 1" \
  "adm1 sweep: rank 1: the base scenario or influent file named by" \
  -n 1 "$adm1" sweep "$scratch/a/study.toml" --jobs 1 : \
  -n 1 "$adm1" sweep "$scratch/b/study.toml" --jobs 1
check "no base scenario on rank 2" "adm1 sweep: rank 2: " \
  -n 2 "$adm1" sweep "$scratch/a/study.toml" --jobs 1 : \
  -n 1 "$adm1" sweep "$scratch/c/study.toml" --jobs 1
echo "ranks that disagree end the job with the rank and the reason"

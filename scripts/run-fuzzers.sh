#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR (built with `cmake --preset fuzz`) for a
# bounded time, seeded with the scenario and influent files in scenarios/.
# Exits non-zero if any target finds a crash, a leak, a hang or runs out of
# memory; the input that did it is kept in BUILD_DIR/fuzz-artifacts/.
#
#   scripts/run-fuzzers.sh BUILD_DIR [SECONDS_EACH]
set -euo pipefail

build=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS_EACH]}
seconds=${2:-25}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Leaks inside the libraries the readers call, known and bounded, are waived.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# run TARGET DICTIONARY PATTERN...: seeds a fresh corpus with the matching files
# of scenarios/ (each named after its path, so none collide) and runs TARGET.
status=0
run() {
  local target=$1 dict=$2
  shift 2
  local binary="$build/bin/$target"
  if [ ! -x "$binary" ]; then
    echo "run-fuzzers: $binary is missing; build with: cmake --preset fuzz && cmake --build $build" >&2
    status=1
    return
  fi
  local corpus="$work/$target"
  mkdir -p "$corpus"
  local pattern file
  for pattern in "$@"; do
    while IFS= read -r -d '' file; do
      cp "$file" "$corpus/$(echo "${file#"$root"/}" | tr '/' '_')"
    done < <(find "$root/scenarios" -type f -name "$pattern" -print0)
  done
  # The full default scenario, every name in place, is the best seed of all.
  if [ "$target" = fuzz_scenario ] && [ -x "$build/bin/adm1" ]; then
    "$build/bin/adm1" scenario >"$corpus/default.toml" 2>/dev/null || rm -f "$corpus/default.toml"
  fi
  echo "run-fuzzers: $target for ${seconds} s, $(ls "$corpus" | wc -l) seed files" >&2
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -dict="$root/fuzz/$dict" -artifact_prefix="$artifacts/$target-" \
      -print_final_stats=1 "$corpus" 2>"$work/$target.log"; then
    tail -n 60 "$work/$target.log" >&2
    echo "run-fuzzers: $target FAILED; the input is in $artifacts/" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_runs|Done)' "$work/$target.log" >&2 || true
  fi
}

run fuzz_scenario scenario.dict '*.toml'
run fuzz_influent csv.dict '*.csv'
run fuzz_results csv.dict '*.csv'
run fuzz_measured csv.dict '*.csv'
run fuzz_lab csv.dict '*.csv'
exit $status

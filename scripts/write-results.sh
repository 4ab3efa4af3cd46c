#!/usr/bin/env bash
# Writes docs/results.md, the one page of measured figures: every section is
# printed by a benchmark itself (--markdown), so no figure in the docs is
# one that nothing regenerates. Run on a quiet machine; it takes minutes.
# The comparisons of two builds (speed before and after a change) need both
# builds, which one build directory does not have: the page from its marker
# line (see `marker`) on is kept as it is, each section there written by the
# bench it names when the comparison was made.
#
#   scripts/write-results.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/results.md
tmp=$(mktemp "docs/.results.md.XXXXXX")
trap 'rm -f "$tmp"' EXIT
marker='<!-- Comparisons of two builds'
kept=""
if [[ -f $out ]]; then kept=$(sed -n "/^$marker/,\$p" "$out"); fi
{
  echo "# Results"
  echo
  echo "Figures the benchmarks measure, each section written by the benchmark it names"
  echo "(\`scripts/write-results.sh\`, $(date -u +%Y-%m-%d)); times depend on the machine and its"
  echo "load, counts (steps, evaluations) do not."
  echo
  "$build/bin/bench_trace" --markdown
  echo
  echo "![The default digester's steady states along X_ch](operating-window.png)"
  echo
  "$build/bin/bench_memory" --markdown
  echo
  PYTHONPATH="$build/bin" /usr/bin/python3 bench/bench_fit.py --markdown
  echo
  for program in bench_runs bench_integrator bench_derivatives bench_linear_solvers bench_engine \
                 bench_newton bench_steady bench_sweep; do
    "$build/bin/$program" --markdown
  done
  echo "## Default tolerances (bench/work_precision.py)"
  echo
  /usr/bin/python3 bench/work_precision.py --markdown
  if [[ -n $kept ]]; then
    echo
    printf '%s\n' "$kept"
  fi
} > "$tmp"
mv "$tmp" "$out"
trap - EXIT

#!/usr/bin/python3
"""Do two builds of the adm1 command give the same standard runs?

Runs the default 200-day run of each formulation and the example year with
both commands and compares every output column at every sample. A value
differs by |after - before| / max(|before|, 1e-3 max |before of its column|).
A run's path of steps turns on rounding: the earlier command against itself
at a tolerance one part in 1e9 away differs by about as much as its global
error, often beyond the tolerance. So the runs agree when the worst
difference stays within the tolerance or within twice that spread of the
earlier command's own. Where it does not, both are measured against the
earlier command at rtol 1e-11 (atol 1e-14): the runs still agree when the
later one's worst error is no larger than the earlier one's, or than the
tolerance. Exit status 1 if any does not.

    /usr/bin/python3 bench/compare_runs.py --before OLD/build/bin/adm1 [--after build/bin/adm1]
"""

import argparse
import csv
import json
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Each at its formulation's default tolerance (app/core/formulation.cpp),
# named so that both commands run at the same one.
RUNS = [
    ("default ode", ["--model", "ode"], 1e-5),
    ("default dae-ph", ["--model", "dae-ph"], 1e-6),
    ("default dae-ph-h2", ["--model", "dae-ph-h2"], 1e-6),
    ("example year", ["--scenario", str(ROOT / "scenarios" / "examples" / "year.toml")], 1e-5),
]


def run(adm1, options, out):
    done = subprocess.run([str(adm1), "run", *options, "--json", "--output", str(out)],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{adm1} run {' '.join(options)} failed: {done.stderr.strip()}")
    report = json.loads(done.stdout)
    rows = [r for r in csv.reader(out.open()) if r and not r[0].startswith("#")]
    header, values = rows[0], [[float(v) for v in r] for r in rows[1:]]
    return report, header, values


def worst_difference(header, before, after):
    """(difference, column, time) of the worst value."""
    if len(before) != len(after):
        return float("inf"), "samples", len(after)
    worst = (0.0, "", 0.0)
    for c, name in enumerate(header):
        column = [row[c] for row in before]
        floor = 1e-3 * max(abs(v) for v in column)
        for row_b, row_a in zip(before, after):
            scale = max(abs(row_b[c]), floor) or 1.0
            d = abs(row_a[c] - row_b[c]) / scale
            if d > worst[0]:
                worst = (d, name, row_b[0])
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", type=pathlib.Path, required=True)
    parser.add_argument("--after", type=pathlib.Path, default=ROOT / "build" / "bin" / "adm1")
    args = parser.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, options, rtol in RUNS:
            options = options + ["--rtol", repr(rtol)]
            _, header, before = run(args.before, options, pathlib.Path(tmp) / "before.csv")
            _, header_after, after = run(args.after, options, pathlib.Path(tmp) / "after.csv")
            nudged = options[:-1] + [repr(rtol * (1.0 + 1e-9))]
            _, _, itself = run(args.before, nudged, pathlib.Path(tmp) / "nudged.csv")
            spread = worst_difference(header, before, itself)[0]
            if header_after != header:
                print(f"{name}: the columns differ")
                failed += 1
                continue
            d, column, t = worst_difference(header, before, after)
            bound = max(rtol, 2.0 * spread)
            verdict = d <= bound
            against = ""
            if not verdict:
                exact = options[:-2] + ["--rtol", "1e-11", "--atol", "1e-14"]
                _, _, reference = run(args.before, exact, pathlib.Path(tmp) / "reference.csv")
                error_before = worst_difference(header, reference, before)
                error_after = worst_difference(header, reference, after)
                verdict = error_after[0] <= max(error_before[0], rtol)
                against = (f"; against rtol 1e-11 the earlier command errs by "
                           f"{error_before[0]:.2e} ({error_before[1]} at t = {error_before[2]:g} d), "
                           f"the later by {error_after[0]:.2e} ({error_after[1]} at t = "
                           f"{error_after[2]:g} d)")
            failed += not verdict
            print(f"{name}: worst difference {d:.2e} ({column} at t = {t:g} d); rtol {rtol:g}, "
                  f"the earlier command's own spread {spread:.2e}{against}: "
                  f"{'agree' if verdict else 'DIFFER'}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Work-precision table of the adm1 command, per formulation.

For each relative tolerance, the worst error at the daily samples of a
scenario (by default the example year) against a reference run at tight
tolerances (rtol 1e-10, atol 1e-14): pH as an absolute error, q_gas_norm, S_ac, S_IC and S_IN as
relative errors, beside the integrator's steps and its time in the process.
A tolerance "meets" the target when pH stays within 1e-3 and the others
within 1e-4.

A formulation whose own reference run cannot finish (the DAE digesters see
their solver values one update late, so at tight tolerances they take
minute steps and reach the step limit) is compared with the ODE digester's
reference instead, and the table says so.

    /usr/bin/python3 bench/work_precision.py [--markdown]
    /usr/bin/python3 bench/work_precision.py --grid    # ode: rtol x atol, any failure?
"""

import argparse
import csv
import json
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
ELEMENTS = ["pH", "q_gas_norm", "S_ac", "S_IC", "S_IN"]
PH_TARGET = 1e-3  # absolute
RELATIVE_TARGET = 1e-4


def run(adm1, scenario, model, rtol, atol, out_dir):
    """One run with daily samples: (samples by time, stats) or (None, reason)."""
    out = pathlib.Path(out_dir) / f"{model}_{rtol:g}_{atol or 'default'}.csv"
    cmd = [str(adm1), "run", "--model", model, "--rtol", repr(rtol), "--every", "1", "--json",
           "--output", str(out)]
    if scenario:
        cmd += ["--scenario", str(scenario)]
    if atol:
        cmd += ["--atol", repr(atol)]
    done = subprocess.run(cmd, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        reason = done.stderr.strip().splitlines()[0] if done.stderr.strip() else "no message"
        return None, reason
    stats = json.loads(done.stdout)["stats"]
    rows = [r for r in csv.reader(out.open()) if r and not r[0].startswith("#")]
    header = rows[0]
    samples = {}
    for r in rows[1:]:
        values = dict(zip(header, r))
        samples[float(values["time"])] = {k: float(values[k]) for k in ELEMENTS}
    return samples, stats


def short_reason(message):
    """'stopped at t = 93.5 d (step limit)' from the command's message."""
    match = re.search(r"stopped at t = ([0-9.e+-]+) d", message)
    if not match:
        return message
    why = "step limit" if "steps" in message else (re.findall(r"CV_[A-Z_]+", message) or ["?"])[0]
    return f"stops at t = {float(match.group(1)):.4g} d ({why})"


def worst_errors(samples, reference):
    errors = {}
    for k in ELEMENTS:
        worst = 0.0
        for t, ref in reference.items():
            if t not in samples:
                continue
            diff = abs(samples[t][k] - ref[k])
            worst = max(worst, diff if k == "pH" else diff / abs(ref[k]))
        errors[k] = worst
    return errors


def meets(errors):
    return errors["pH"] <= PH_TARGET and all(
        errors[k] <= RELATIVE_TARGET for k in ELEMENTS if k != "pH")


def table(args):
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        references = {}
        for model in args.models:
            samples, stats = run(args.adm1, args.scenario, model, args.reference_rtol,
                                 args.reference_atol, tmp)
            if samples is None:
                print(f"# {model}: reference at rtol {args.reference_rtol:g} failed: {stats}",
                      file=sys.stderr)
            else:
                references[model] = (samples, f"{model} {args.reference_rtol:g}")
        for model in args.models:
            if model not in references and "ode" not in references:
                samples, stats = run(args.adm1, args.scenario, "ode", args.reference_rtol,
                                     args.reference_atol, tmp)
                if samples is None:
                    sys.exit(f"no reference run for {model}: ode failed too: {stats}")
                references["ode"] = (samples, f"ode {args.reference_rtol:g}")
            reference, against = references.get(model, references.get("ode"))
            for rtol in args.rtols:
                samples, stats = run(args.adm1, args.scenario, model, rtol, args.atol, tmp)
                if samples is None:
                    rows.append((model, rtol, against, None, stats))
                else:
                    rows.append((model, rtol, against, worst_errors(samples, reference), stats))
                print_row(rows[-1], args.markdown, first=len(rows) == 1)
    return rows


def print_row(row, markdown, first):
    model, rtol, against, errors, stats = row
    columns = ["model", "rtol", "reference", "steps", "time (s)", "pH (abs)"] + [
        f"{k} (rel)" for k in ELEMENTS[1:]] + ["meets"]
    if first:
        if markdown:
            print("| " + " | ".join(columns) + " |")
            print("|" + "---|" * len(columns))
        else:
            print("  ".join(f"{c:>14}" for c in columns))
    if errors is None:
        cells = [model, f"{rtol:g}", against, "-", "-", short_reason(stats), "", "", "", "", "no"]
    else:
        cells = [model, f"{rtol:g}", against, str(stats["steps"]), f"{stats['wall_seconds']:.3f}"]
        cells += [f"{errors[k]:.1e}" for k in ELEMENTS] + ["yes" if meets(errors) else "no"]
    if markdown:
        print("| " + " | ".join(cells) + " |")
    else:
        print("  ".join(f"{c:>14}" for c in cells))
    sys.stdout.flush()


def grid(args):
    """Every rtol 1e-4..1e-10 with every atol 1e-6..1e-14 for ode: any failure?"""
    failures = 0
    scenarios = [None, ROOT / "scenarios" / "examples" / "year.toml"]
    with tempfile.TemporaryDirectory() as tmp:
        for scenario in scenarios:
            for rtol in [10.0**-e for e in range(4, 11)]:
                for atol in [10.0**-e for e in range(6, 15)]:
                    samples, stats = run(args.adm1, scenario, "ode", rtol, atol, tmp)
                    name = scenario.name if scenario else "default"
                    if samples is None:
                        failures += 1
                        print(f"{name} rtol {rtol:g} atol {atol:g}: {stats}")
                    else:
                        print(f"{name} rtol {rtol:g} atol {atol:g}: {stats['steps']} steps, "
                              f"{stats['wall_seconds']:.3f} s")
                    sys.stdout.flush()
    print(f"{failures} failed")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--adm1", type=pathlib.Path, default=ROOT / "build" / "bin" / "adm1")
    parser.add_argument("--scenario", type=pathlib.Path,
                        default=ROOT / "scenarios" / "examples" / "year.toml")
    parser.add_argument("--models", nargs="+", default=["ode", "dae-ph", "dae-ph-h2"])
    parser.add_argument("--rtols", nargs="+", type=float,
                        default=[1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9])
    parser.add_argument("--reference-rtol", type=float, default=1e-10)
    parser.add_argument("--reference-atol", type=float, default=1e-14)
    parser.add_argument("--atol", type=float, default=None, help="default: the command's")
    parser.add_argument("--markdown", action="store_true", help="a table for the README")
    parser.add_argument("--grid", action="store_true",
                        help="ode at every rtol 1e-4..1e-10 and atol 1e-6..1e-14 instead")
    args = parser.parse_args()
    if args.grid:
        sys.exit(1 if grid(args) else 0)
    table(args)


if __name__ == "__main__":
    main()

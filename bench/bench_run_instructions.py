#!/usr/bin/python3
"""Where the default 200-day runs spend their instructions, before and after.

Counts instructions with valgrind's callgrind (bench_speed --only RUN
--repeats 1: the default 200-day run of each formulation, and the example
year) under two builds: the whole run (set-up included) and the
pieces of it that the engine around the model owns, each the inclusive
count of the functions named. A loaded machine's wall times cannot resolve
differences of a few per cent; instruction counts can, and they decide.
With --rounds, bench_speed's wall times side by side follow, the builds
taking turns.

    /usr/bin/python3 bench/bench_run_instructions.py --before BUILD --after BUILD
        [--rounds N] [--markdown]

Both builds should link the same SUNDIALS, so that the difference is the
engine's own.
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

from speed_rounds import wall_rounds

MODELS = ["ode", "dae-ph", "dae-ph-h2", "year"]
# What each piece is, and the functions whose inclusive counts make it; a
# function absent from a build counts 0 there.
PIECES = [
    ("the run, set-up included",
     [r"\(anonymous namespace\)::default_run\(", r"\(anonymous namespace\)::example_year\("]),
    ("the blocks' Jacobian callbacks", [r"BlockInstance::jacobian\(double\)"]),
    ("diagram Jacobian: assembly and finite check",
     [r"DiagramJacobian::assemble\(", r"DiagramJacobian::non_finite"]),
    ("outputs passes (major steps and trial points)",
     [r"Schedule::outputs_pass\(", r"Schedule::trial_outputs_pass\("]),
    ("the Newton matrix I - gamma J, formed in place", [r"scale_add_identity\("]),
    ("the planned LU: refactorisations and solves",
     [r"SparseLu::factorise\(", r"SparseLu::solve\("]),
    ("finite checks of states and derivatives", [r"::first_non_finite\("]),
    ("memset", [r"__memset_avx2_unaligned"]),
]


def counts(build, model, tmp):
    out = tmp / f"callgrind-{build.name}-{model}.out"
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                           str(build / "bin" / "bench_speed"), "--only", model, "--repeats", "1"],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"bench_run_instructions: callgrind of {build} failed: {done.stderr[-400:]}")
    # Every function, however small its share, so that a piece absent from
    # the listing is absent from the run.
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                str(out)],
                               capture_output=True, text=True, check=True).stdout
    lines = [(int(m.group(1).replace(",", "")), m.group(2)) for m in
             re.finditer(r"^\s*([\d,]+) \([^)]*\)\s+(.*)$", annotated, re.M)]
    result = []
    for _, patterns in PIECES:
        total = 0
        for pattern in patterns:
            total += next((n for n, name in lines if re.search(pattern, name)), 0)
        result.append(total)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", type=pathlib.Path, required=True)
    parser.add_argument("--after", type=pathlib.Path, required=True)
    parser.add_argument("--rounds", type=int, default=0)
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--title", default="the engine's share of the default runs",
                        help="what the comparison is, for the section's heading")
    a = parser.parse_args()
    for build in (a.before, a.after):
        if not (build / "bin" / "bench_speed").is_file():
            sys.exit(f"bench_run_instructions: no bin/bench_speed in {build}")
    with tempfile.TemporaryDirectory() as scratch:
        tmp = pathlib.Path(scratch)
        (tmp / "before").mkdir()
        (tmp / "after").mkdir()
        table = {m: (counts(a.before, m, tmp / "before"), counts(a.after, m, tmp / "after"))
                 for m in MODELS}
        walls = wall_rounds(a.before, a.after, a.rounds, tmp) if a.rounds > 0 else []

    print(f"## Speed: {a.title}, before and after\n")
    print("`/usr/bin/python3 bench/bench_run_instructions.py --markdown --before BUILD --after "
          "BUILD --rounds N`: instructions (callgrind, bench_speed --only RUN --repeats 1) of "
          "one default 200-day run of each formulation and of the example year, set-up "
          "included, and of the pieces of each around the model, each the inclusive count of the functions that make it (0 where a build "
          "has none). Both builds link the same SUNDIALS. Callgrind counts a repeated string "
          "instruction (rep stos, which memset uses for large blocks) once per element it "
          "stores, so memset weighs more in these counts than in time.\n")
    print("| run | piece | before | after | after/before |")
    print("|---|---|---|---|---|")
    for m in MODELS:
        before, after = table[m]
        for (what, _), b, f in zip(PIECES, before, after):
            ratio = f"{f / b:.3f}" if b > 0 else ""
            print(f"| {m} | {what} | {b:,} | {f:,} | {ratio} |")
    if walls:
        print(f"\nWall times, bench_speed, best of {a.rounds} rounds taken in turns (the machine "
              "is shared: read them against each other):\n")
        print("\n".join(walls))


if __name__ == "__main__":
    main()

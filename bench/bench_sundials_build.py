#!/usr/bin/python3
"""Does SUNDIALS built with optimisation from Debian's source package pay for
its build? Debian's packaged libraries are built without optimisation; the
default preset builds the parts the engine links from the same source
(scripts/build-sundials.sh) into the build tree, once.

Measures what the build costs (fetching and building, then a second
configuration that finds it built), the instructions of the default 200-day
runs under each build (valgrind's callgrind: a loaded machine's wall times
cannot resolve differences of a few per cent), and bench_speed's wall times
side by side, the builds taking turns.

    /usr/bin/python3 bench/bench_sundials_build.py --before BUILD --after BUILD [--rounds N]
        [--markdown]

BEFORE is a build of the same sources with -DADM1_SUNDIALS_FROM_SOURCE=OFF
(Debian's libraries), AFTER one with it ON.
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile
import time

from speed_rounds import wall_rounds

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "build-sundials.sh"
MODELS = ["ode", "dae-ph"]


def optimised(build):
    return (build / "_deps" / "sundials" / "adm1-stamp").is_file()


def build_cost(tmp):
    """Seconds of a fresh fetch and build, and of the call that finds it built."""
    args = [str(SCRIPT), str(tmp / "prefix"), str(tmp / "work")]
    costs = []
    for _ in range(2):
        start = time.perf_counter()
        done = subprocess.run(args, capture_output=True, text=True, check=False)
        costs.append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit("bench_sundials_build: the build failed: " + done.stderr.strip())
    return costs


def instructions(side, build, model, tmp):
    """Instructions of the whole process and of the run itself (set-up included)."""
    out = tmp / f"callgrind-{side}-{model}.out"
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                           str(build / "bin" / "bench_speed"), "--only", model, "--repeats", "1"],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"bench_sundials_build: callgrind of {build} failed: {done.stderr[-400:]}")
    total = int(re.search(r"refs:\s+([\d,]+)", done.stderr).group(1).replace(",", ""))
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(out)],
                               capture_output=True, text=True, check=True).stdout
    run = next(int(m.group(1).replace(",", "")) for m in
               re.finditer(r"^\s*([\d,]+) \([^)]*\)[^\n]*default_run\(", annotated, re.M))
    return total, run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", type=pathlib.Path, required=True)
    parser.add_argument("--after", type=pathlib.Path, required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--markdown", action="store_true")
    a = parser.parse_args()
    if optimised(a.before) or not optimised(a.after):
        sys.exit("bench_sundials_build: --before must use Debian's SUNDIALS and --after the "
                 "optimised one (configure with -DADM1_SUNDIALS_FROM_SOURCE=OFF and ON)")
    with tempfile.TemporaryDirectory() as scratch:
        tmp = pathlib.Path(scratch)
        fresh, again = build_cost(tmp)
        counts = {(side, m): instructions(side, build, m, tmp)
                  for m in MODELS for side, build in (("before", a.before), ("after", a.after))}
        table = wall_rounds(a.before, a.after, a.rounds, tmp)

    print("## Speed: SUNDIALS built with optimisation\n")
    print("`/usr/bin/python3 bench/bench_sundials_build.py --markdown --before BUILD --after "
          "BUILD`: before is a build with Debian's packaged SUNDIALS (built without "
          "optimisation: its rules set CMAKE_C_FLAGS, which replaces dpkg's -O2), after the "
          "same sources with CVODES, KINSOL and the pieces they link built at -O2 from "
          "Debian's source package of the same version, static, in the build tree "
          "(scripts/build-sundials.sh, run by the default preset's configuration).\n")
    print(f"What it costs a fresh machine's first `make run`: {fresh:.1f} s to fetch the "
          f"source index and the source and build them; a later configuration finds the "
          f"build and takes {again:.2f} s.\n")
    print("Instructions (callgrind, bench_speed --only MODEL --repeats 1): the whole process, "
          "and the run itself, set-up included.\n")
    print("| run | process before | process after | after/before | run before | run after "
          "| after/before |")
    print("|---|---|---|---|---|---|---|")
    for m in MODELS:
        (pb, rb), (pa, ra) = counts[("before", m)], counts[("after", m)]
        print(f"| default 200-day run, {m} | {pb:,} | {pa:,} | {pa / pb:.3f} | {rb:,} | "
              f"{ra:,} | {ra / rb:.3f} |")
    print(f"\nWall times, bench_speed, best of {a.rounds} rounds taken in turns (the machine "
          "is shared: read them against each other):\n")
    print("\n".join(table))


if __name__ == "__main__":
    main()

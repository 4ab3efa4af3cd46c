#!/usr/bin/python3
"""Work-precision of the engine against SciPy's BDF on the same equations.

The scenario is a 40-day organic overload of the default digester under a
daily feed: the particulate load steps up to about 2.5 times on day 10 and
back on day 25, with a different scatter every day, each day's feed held
constant (a step at every midnight). SciPy's solve_ivp (BDF, with the exact
Jacobian) integrates the ODE digester's own derivatives
(adm1.OdeEquations), restarted at every step of the feed as the engine is.

For each accuracy 1e-4 .. 1e-8, the cheapest run of each integrator (over
relative tolerances 1e-3 .. 1e-11) whose worst error at the daily samples
meets it, against a reference of the engine at rtol 1e-12: the error is
|x - x_ref| / max(|x_ref|, 1e-3 max_t |x_ref|) over all 42 states. Times are
wall times in the process, the engine's set-up (plug-ins, diagram) included;
each the best of --repeats.

    PYTHONPATH=build/bin /usr/bin/python3 bench/work_precision_scipy.py [--markdown]
        [--before DIR]   # also an earlier build's adm1 module, measured side by side
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
DAYS = 40
RTOLS = [10.0**-e for e in range(3, 12)]
ACCURACIES = [1e-4, 1e-5, 1e-6, 1e-7, 1e-8]
REFERENCE_RTOL = 1e-12
ATOL = 1e-12  # the scenario default's, for both integrators
LOADED = ["X_xc", "X_ch", "X_pr", "X_li"]
# The engine's counts shown per day of the feed (a restart each), and their names.
WORK = {"steps": "steps", "jac_evals": "Jacobians", "lin_setups": "Newton-matrix setups",
        "rhs_evals": "right-hand sides", "error_test_failures": "error-test failures"}


def daily_feed(base):
    """(days, feed by day): each day's values of the loaded elements and Q_D."""
    rng = np.random.default_rng(7)
    feed = []
    for day in range(DAYS):
        load = 2.5 if 10 <= day < 25 else 1.0
        values = {k: base[k] * load * rng.uniform(0.85, 1.15) for k in LOADED}
        values["Q_D"] = base["Q_D"] * rng.uniform(0.9, 1.1)
        feed.append(values)
    return feed


def write_scenario(directory, base):
    """The overload as a scenario file and its influent table (a step every day)."""
    feed = daily_feed(base)
    names = ["Q_D"] + LOADED
    rows = ["time," + ",".join(names)]
    for day, values in enumerate(feed):
        line = ",".join(repr(values[k]) for k in names)
        if day > 0:
            rows.append(f"{day}," + ",".join(repr(feed[day - 1][k]) for k in names))
        rows.append(f"{day}," + line)
    rows.append(f"{DAYS}," + ",".join(repr(feed[-1][k]) for k in names))
    (directory / "overload_influent.csv").write_text("\n".join(rows) + "\n")
    scenario = directory / "overload.toml"
    scenario.write_text(f'[run]\nmodel = "ode"\ndays = {DAYS}.0\nevery = 1.0\n'
                        f'[influent]\nfile = "overload_influent.csv"\n')
    return scenario, feed


def best_time(repeats, body):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = body()
        best = min(best, time.perf_counter() - start)
    return best, result


def engine_runs(scenario_file, repeats):
    """{rtol: (seconds, steps, daily states)} of the engine in this process."""
    import adm1  # pylint: disable=import-outside-toplevel
    scenario = adm1.Scenario.from_toml(str(scenario_file))
    names = list(scenario.initial_state.keys())
    runs = {}
    for rtol in [REFERENCE_RTOL] + RTOLS:
        try:
            seconds, result = best_time(1 if rtol == REFERENCE_RTOL else repeats,
                                        lambda r=rtol: adm1.run(scenario, states=True, rtol=r,
                                                                atol=ATOL, check=False))
        except adm1.RunError as error:
            runs[repr(rtol)] = {"failure": str(error)}
            continue
        # Without the check a run that stops early returns its samples so far.
        if not result.completed:
            runs[repr(rtol)] = {"failure": str(result.failure)}
            continue
        states = np.array([result.states[n] for n in names]).T
        runs[repr(rtol)] = {"seconds": seconds, "steps": result.stats["steps"],
                            "states": states.tolist(), "time": list(result.time),
                            "work": {k: result.stats[k] for k in WORK}}
    return runs


def scipy_runs(scenario_file, feed, repeats):
    """{rtol: (seconds, steps, daily states)} of SciPy's BDF on the same equations."""
    import adm1  # pylint: disable=import-outside-toplevel
    from scipy.integrate import solve_ivp  # pylint: disable=import-outside-toplevel
    scenario = adm1.Scenario.from_toml(str(scenario_file))
    equations = adm1.OdeEquations(scenario)
    names = list(scenario.influent.keys())
    constant = np.array(scenario.influent.values())
    influents = []
    for values in feed:
        u = constant.copy()
        for k, v in values.items():
            u[names.index(k)] = v
        influents.append(u)
    x0 = np.array(scenario.initial_state.values())

    def integrate(rtol):
        x, steps, daily = x0.copy(), 0, [x0.copy()]
        for day, u in enumerate(influents):
            sol = solve_ivp(lambda t, y, u=u: equations.derivatives(y, u), (day, day + 1), x,
                            method="BDF", jac=lambda t, y, u=u: equations.jacobian(y, u),
                            rtol=rtol, atol=ATOL)
            if not sol.success:
                raise RuntimeError(f"day {day}: {sol.message}")
            steps += len(sol.t) - 1
            x = sol.y[:, -1]
            daily.append(x.copy())
        return steps, np.array(daily)

    runs = {}
    for rtol in RTOLS:
        try:
            seconds, (steps, daily) = best_time(repeats, lambda r=rtol: integrate(r))
        except RuntimeError as error:
            runs[repr(rtol)] = {"failure": str(error)}
            continue
        runs[repr(rtol)] = {"seconds": seconds, "steps": steps, "states": daily.tolist()}
    return runs


def worst_error(states, reference):
    x, ref = np.array(states), np.array(reference)
    floor = 1e-3 * np.max(np.abs(ref), axis=0)
    scale = np.maximum(np.abs(ref), np.where(floor > 0, floor, 1.0))
    return float(np.max(np.abs(x - ref) / scale))


def cheapest(runs, reference, accuracy):
    """(seconds, rtol, steps) of the fastest run within `accuracy`, or None."""
    best = None
    for rtol, run in runs.items():
        if "states" not in run or float(rtol) == REFERENCE_RTOL:
            continue
        if worst_error(run["states"], reference) <= accuracy:
            if best is None or run["seconds"] < best[0]:
                best = (run["seconds"], float(rtol), run["steps"])
    return best


def engine_in(directory, scenario_file, repeats):
    """The engine's runs through the adm1 module in `directory`, in a process of its own."""
    env = dict(os.environ, PYTHONPATH=str(directory), PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, __file__, "--engine-only", str(scenario_file),
                           "--repeats", str(repeats)], capture_output=True, text=True, env=env,
                          check=False)
    if done.returncode != 0:
        sys.exit(f"engine runs with {directory} failed: {done.stderr.strip()}")
    return json.loads(done.stdout)


def cell(figure):
    return "-" if figure is None else f"{figure[0] * 1e3:.2f} ({figure[1]:g}, {figure[2]})"


def print_work(before, after):
    """The engine's counts per day of the feed at each relative tolerance."""
    print("\nThe engine's work per day of the feed (each day starts with a restart), "
          "at each relative tolerance" + (", before / after" if before else "") + ":\n")
    print("| rtol | " + " | ".join(f"{name} per day" for name in WORK.values()) + " |")
    print("|" + "---|" * (len(WORK) + 1))
    for rtol in RTOLS:
        runs = ([before] if before else []) + [after]
        if any("work" not in r.get(repr(rtol), {}) for r in runs):
            continue
        cells = [" / ".join(f"{r[repr(rtol)]['work'][k] / DAYS:.1f}" for r in runs) for k in WORK]
        print(f"| {rtol:g} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--markdown", action="store_true", help="the table for docs/results.md")
    parser.add_argument("--before", type=pathlib.Path,
                        help="the directory of an earlier build's adm1 module")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--engine-only", type=pathlib.Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.engine_only:
        print(json.dumps(engine_runs(args.engine_only, args.repeats)))
        return

    import adm1  # pylint: disable=import-outside-toplevel
    here = pathlib.Path(adm1.__file__).resolve().parent
    with tempfile.TemporaryDirectory() as tmp:
        scenario_file, feed = write_scenario(pathlib.Path(tmp), dict(adm1.Scenario().influent))
        after = engine_in(here, scenario_file, args.repeats)
        before = engine_in(args.before, scenario_file, args.repeats) if args.before else None
        reference = after[repr(REFERENCE_RTOL)]["states"]
        scipy = scipy_runs(scenario_file, feed, max(1, args.repeats // 2))

    columns = ["accuracy", "SciPy BDF: ms (rtol, steps)"]
    if before:
        columns += ["engine before: ms (rtol, steps)", "SciPy / before"]
    columns += ["engine: ms (rtol, steps)", "SciPy / engine"]
    if args.markdown:
        print("## Work-precision against SciPy: a 40-day overload under a daily feed\n")
        print("`PYTHONPATH=build/bin /usr/bin/python3 bench/work_precision_scipy.py --markdown"
              + (" --before DIR" if before else "") + "`. " + " ".join(
                  __doc__.split("\n\n")[1].split()) + " " + " ".join(
                      __doc__.split("\n\n")[2].split()) + "\n")
        print("| " + " | ".join(columns) + " |")
        print("|" + "---|" * len(columns))
    else:
        print("  ".join(f"{c:>30}" for c in columns))
    for accuracy in ACCURACIES:
        s = cheapest(scipy, reference, accuracy)
        cells = [f"{accuracy:g}", cell(s)]
        for engine in ([before] if before else []) + [after]:
            e = cheapest(engine, reference, accuracy)
            cells += [cell(e), f"{s[0] / e[0]:.0f}x" if s and e else "-"]
        if args.markdown:
            print("| " + " | ".join(cells) + " |")
        else:
            print("  ".join(f"{c:>30}" for c in cells))
    if args.markdown:
        print_work(before, after)
    failures = [f"SciPy rtol {r}: {v['failure']}" for r, v in scipy.items() if "failure" in v]
    failures += [f"engine rtol {r}: {v['failure']}" for r, v in after.items() if "failure" in v]
    for failure in failures:
        print(("\n" if args.markdown else "") + failure)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A 120-day, daily, three-series (pH, q_gas_norm, S_ac), two-parameter
(k_dis, k_m_ac) fit to synthetic data made with known parameters and seeded
noise: `adm1 fit` (Levenberg-Marquardt on the integrator's forward
sensitivities) beside SciPy's least_squares over the Python module with its
default difference steps, from the same start, on the same data. Also the
cost of a run that carries the sensitivities against a plain run. The
target: the command at least 10x faster than the SciPy route, at an
objective at least as good.

    /usr/bin/python3 bench/bench_fit.py [--build build] [--rounds 3] [--markdown]
"""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

TRUTH = {"k_dis": 0.5, "k_m_ac": 8.0}
START = {"k_dis": 0.3, "k_m_ac": 12.0}
BOUNDS = {"k_dis": (0.05, 5.0), "k_m_ac": (1.0, 30.0)}
SIGMA = {"pH": 0.02, "q_gas_norm": 0.02, "S_ac": 0.05}  # pH absolute, the others relative
DAYS = 120
# A relative difference step far above the integrator's noise in ln p, which
# SciPy's default (the square root of the machine epsilon) is not.
TUNED_STEP = 1e-3


def scenario(adm1, values):
    s = adm1.Scenario.default()
    s.influent["Q_D"] = 255
    s.influent["X_xc"] = 6
    for name, value in values.items():
        s.parameters[name] = value
    return s


def synthetic(adm1):
    r = adm1.run(scenario(adm1, TRUTH), days=DAYS).to_pandas()[["pH", "q_gas_norm", "S_ac"]]
    frame = r.iloc[1:].copy()
    rng = np.random.default_rng(2024)
    frame["pH"] += SIGMA["pH"] * rng.standard_normal(len(frame))
    frame["q_gas_norm"] *= 1 + SIGMA["q_gas_norm"] * rng.standard_normal(len(frame))
    frame["S_ac"] *= 1 + SIGMA["S_ac"] * rng.standard_normal(len(frame))
    return frame


def objective(adm1, values, frame):
    """1/2 sum ((simulated - measured) / sigma)^2, sigma as the fit file has it."""
    r = adm1.run(scenario(adm1, values), days=DAYS).to_pandas()
    total = 0.0
    for name in ("pH", "q_gas_norm", "S_ac"):
        measured = frame[name].to_numpy()
        simulated = r[name].iloc[1:].to_numpy()
        sigma = SIGMA[name] if name == "pH" else SIGMA[name] * np.abs(measured)
        total += 0.5 * np.sum(((simulated - measured) / sigma) ** 2)
    return total


def command_fit(program, directory, frame):
    frame.reset_index().to_csv(directory / "measured.csv", index=False)
    (directory / "base.toml").write_text("[influent]\nQ_D = 255\nX_xc = 6\n")
    entries = "".join(
        f"{n} = {{ start = {START[n]}, min = {BOUNDS[n][0]}, max = {BOUNDS[n][1]} }}\n" for n in START)
    (directory / "fit.toml").write_text(
        'scenario = "base.toml"\n[data]\nfile = "measured.csv"\n'
        'sigma = { pH = 0.02, q_gas_norm = "2%", S_ac = "5%" }\n[parameters]\n' + entries)
    began = time.perf_counter()
    done = subprocess.run([str(program), "fit", str(directory / "fit.toml"), "--json", "-j", "1"],
                          capture_output=True, text=True, check=True)
    wall = time.perf_counter() - began
    report = json.loads(done.stdout)
    return wall, report


def scipy_fit(adm1, frame, diff_step=None):
    from scipy.optimize import least_squares

    names = list(START)
    runs = [0]

    def residuals(theta):
        values = dict(zip(names, np.exp(theta)))
        runs[0] += 1
        r = adm1.run(scenario(adm1, values), days=DAYS).to_pandas()
        out = []
        for name in ("pH", "q_gas_norm", "S_ac"):
            measured = frame[name].to_numpy()
            sigma = SIGMA[name] if name == "pH" else SIGMA[name] * np.abs(measured)
            out.append((r[name].iloc[1:].to_numpy() - measured) / sigma)
        return np.concatenate(out)

    lo = np.log([BOUNDS[n][0] for n in names])
    hi = np.log([BOUNDS[n][1] for n in names])
    began = time.perf_counter()
    fit = least_squares(residuals, np.log([START[n] for n in names]), bounds=(lo, hi),
                        diff_step=diff_step)
    wall = time.perf_counter() - began
    return wall, runs[0], fit.cost, dict(zip(names, np.exp(fit.x)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", type=pathlib.Path)
    parser.add_argument("--rounds", default=3, type=int)
    parser.add_argument("--markdown", action="store_true", help="a section for docs/results.md")
    args = parser.parse_args()
    sys.path.insert(0, str(args.build / "bin"))
    import adm1

    program = args.build / "bin" / "adm1"
    frame = synthetic(adm1)
    at_truth = objective(adm1, TRUTH, frame)
    plain = min(_timed(lambda: adm1.run(scenario(adm1, TRUTH), days=DAYS)) for _ in range(10))

    command, scipy, tuned = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(args.rounds):
            command.append(command_fit(program, pathlib.Path(tmp), frame))
            scipy.append(scipy_fit(adm1, frame))
            tuned.append(scipy_fit(adm1, frame, diff_step=TUNED_STEP))
    c_wall, report = min(command, key=lambda c: c[0])
    s_wall, s_runs, s_cost, s_values = min(scipy, key=lambda s: s[0])
    t_wall, t_runs, t_cost, t_values = min(tuned, key=lambda s: s[0])
    # The fit's own time, without the process's start and the file reading.
    per_run = report["wall_seconds"] / report["runs"]

    rows = [
        ("adm1 fit (forward sensitivities, Ceres LM)", c_wall, report["runs"], report["objective"],
         {n: report["parameters"][n]["value"] for n in START}),
        ("SciPy least_squares over adm1.run, default 2-point differences", s_wall, s_runs, s_cost,
         s_values),
        (f"SciPy least_squares over adm1.run, diff_step = {TUNED_STEP:g}", t_wall, t_runs, t_cost,
         t_values),
    ]
    if args.markdown:
        print("## Fit: 120 days, daily pH, q_gas_norm and S_ac, k_dis and k_m_ac\n")
        print(f"`/usr/bin/python3 bench/bench_fit.py --markdown` (best of {args.rounds}). "
              f"Synthetic data from the default digester fed Q_D = 255 m3/d and X_xc = 6 kg COD/m3 "
              f"with k_dis = {TRUTH['k_dis']}, k_m_ac = {TRUTH['k_m_ac']} and seeded noise "
              f"(pH 0.02, gas 2 %, acetate 5 %); both start at k_dis = {START['k_dis']}, "
              f"k_m_ac = {START['k_m_ac']}, in the logarithms, within the same bounds, on one "
              f"thread.\n")
        print("| route | time (s) | model runs | objective | k_dis (1/d) | k_m_ac (1/d) |")
        print("|---|---|---|---|---|---|")
        for name, wall, runs, cost, values in rows:
            print(f"| {name} | {wall:.2f} | {runs} | {cost:.3f} | {values['k_dis']:.4g} | "
                  f"{values['k_m_ac']:.4g} |")
        print(f"\nThe objective at the true parameters is {at_truth:.3f}. The command, process "
              f"start and file reading included, takes {c_wall / t_wall:.2f} of the time of the "
              f"SciPy route with a tuned step and {c_wall / s_wall:.2f} of the default route's. "
              f"A run of the fit, carrying the two parameters' sensitivities, takes "
              f"{per_run * 1e3:.1f} ms; a plain run through the module {plain * 1e3:.1f} ms "
              f"({per_run / plain:.1f}x).")
    else:
        for name, wall, runs, cost, values in rows:
            print(f"{name}: {wall:.2f} s, {runs} runs, objective {cost:.3f}, {values}")
        print(f"objective at the truth {at_truth:.3f}; plain run {plain * 1e3:.1f} ms, "
              f"fit run {per_run * 1e3:.1f} ms")


def _timed(body):
    began = time.perf_counter()
    body()
    return time.perf_counter() - began


if __name__ == "__main__":
    main()

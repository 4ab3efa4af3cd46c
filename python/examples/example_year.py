#!/usr/bin/env python3
"""The example year (scenarios/examples/year.toml) through the three
formulations at once, one thread each: pH and biogas over the year in one
figure (matplotlib, if installed), and how far the DAE formulations stray
from the ODE digester.

    PYTHONPATH=build/bin /usr/bin/python3 python/examples/example_year.py [-o year.png]
"""

import argparse
import concurrent.futures
import pathlib

import numpy as np

import adm1

HERE = pathlib.Path(__file__).resolve().parent
YEAR = HERE.parent.parent / "scenarios" / "examples" / "year.toml"
MODELS = ("ode", "dae-ph", "dae-ph-h2")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output", type=pathlib.Path, default=pathlib.Path("year.png"))
    parser.add_argument("--days", type=float, help="fewer days than the year's 365")
    args = parser.parse_args()

    year = adm1.Scenario.from_toml(YEAR)
    with concurrent.futures.ThreadPoolExecutor(len(MODELS)) as pool:
        runs = dict(zip(MODELS, pool.map(lambda m: adm1.run(year, model=m, days=args.days),
                                         MODELS)))

    ode = runs["ode"]
    print(f"{'model':10} {'steps':>7} {'time (s)':>9} {'pH max diff':>12} {'biogas max rel diff':>20}")
    for model, r in runs.items():
        d_ph = np.max(np.abs(r.effluent["pH"] - ode.effluent["pH"]))
        d_gas = np.max(np.abs(r.effluent["q_gas_norm"] / ode.effluent["q_gas_norm"] - 1.0))
        print(f"{model:10} {r.stats['steps']:7d} {r.stats['wall_seconds']:9.3f} {d_ph:12.2e} "
              f"{d_gas:20.2e}")

    try:
        import matplotlib
    except ImportError:
        print("matplotlib is not installed (Debian: python3-matplotlib): no figure")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (ph, gas, diff) = plt.subplots(3, 1, sharex=True, figsize=(10, 8))
    for model, r in runs.items():
        ph.plot(r.time, r.effluent["pH"], label=model, linewidth=0.8)
        gas.plot(r.time, r.effluent["q_gas_norm"], label=model, linewidth=0.8)
        if model != "ode":
            diff.plot(r.time, r.effluent["q_gas_norm"] / ode.effluent["q_gas_norm"] - 1.0,
                      label=model, linewidth=0.8)
    ph.set_ylabel(f"pH [{ode.units['pH']}]")
    gas.set_ylabel(f"biogas q_gas_norm [{ode.units['q_gas_norm']}]")
    diff.set_ylabel("biogas, relative to ode [-]")
    diff.set_xlabel(f"time [{ode.units['time']}]")
    ph.legend()
    diff.legend()
    fig.suptitle("Example year: the three formulations")
    fig.tight_layout()
    fig.savefig(args.output, dpi=120)
    print(f"figure: {args.output}")


if __name__ == "__main__":
    main()

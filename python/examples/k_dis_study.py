#!/usr/bin/env python3
"""A small parameter study: the disintegration constant k_dis from 0.1 to
1 1/d, one 200-day run each, spread over threads (the module releases the
GIL while a run integrates). Prints the final biogas, methane, acetate and
pH of each run, and the time the study took on how many threads.

    PYTHONPATH=build/bin /usr/bin/python3 python/examples/k_dis_study.py [--threads N]
"""

import argparse
import concurrent.futures
import os
import time

import numpy as np

import adm1


def run_with(k_dis):
    s = adm1.Scenario.default()
    s.parameters["k_dis"] = k_dis
    return adm1.run(s, days=200)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--values", type=int, default=16, help="how many k_dis values")
    args = parser.parse_args()

    values = np.linspace(0.1, 1.0, args.values)
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(args.threads) as pool:
        results = list(pool.map(run_with, values))
    elapsed = time.perf_counter() - start
    integrating = sum(r.stats["wall_seconds"] for r in results)

    units = adm1.Scenario.default().parameters.units
    r0 = results[0]
    print(f"{'k_dis [' + units['k_dis'] + ']':>14} {'q_gas_norm [' + r0.units['q_gas_norm'] + ']':>18}"
          f" {'p_gas_ch4 [' + r0.units['p_gas_ch4'] + ']':>16}"
          f" {'S_ac [' + r0.units['S_ac'] + ']':>18} {'pH':>7}")
    for k, r in zip(values, results):
        e = {name: v[-1] for name, v in r.effluent.items()}
        print(f"{k:14.2f} {e['q_gas_norm']:18.1f} {e['p_gas_ch4']:16.4f} {e['S_ac']:18.4f} "
              f"{e['pH']:7.3f}")
    print(f"{len(values)} runs on {args.threads} threads: {elapsed:.2f} s "
          f"({integrating:.2f} s of integration in all)")


if __name__ == "__main__":
    main()

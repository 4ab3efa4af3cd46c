#!/usr/bin/env python3
"""A 200-day run of the default scenario through the Python module beside the
same run in-process in C++ (bench_runs, BM_Run200Days/ode), alternating
rounds of each so that both see the same load on the machine. The target:
the Python run within 10 % of the C++ one.

    PYTHONPATH=build/bin /usr/bin/python3 bench/bench_python.py [--build build]
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import time


def python_round(adm1, runs):
    wall, cpu = [], []
    for _ in range(runs):
        start, start_cpu = time.perf_counter(), time.thread_time()
        result = adm1.run()
        cpu.append(time.thread_time() - start_cpu)
        wall.append(time.perf_counter() - start)
        assert result.completed
    return wall, cpu


def cpp_round(bench, runs):
    done = subprocess.run(
        [str(bench), "--benchmark_filter=BM_Run200Days/ode$",
         f"--benchmark_repetitions={runs}", "--benchmark_format=json"],
        capture_output=True, text=True, check=True)
    runs = [b for b in json.loads(done.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    return [b["real_time"] / 1e3 for b in runs], [b["cpu_time"] / 1e3 for b in runs]  # ms -> s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", type=pathlib.Path)
    parser.add_argument("--rounds", default=5, type=int)
    parser.add_argument("--runs", default=20, type=int, help="runs per round")
    args = parser.parse_args()
    sys.path.insert(0, str(args.build / "bin"))
    import adm1

    adm1.run()  # loads numpy's machinery and the plug-ins once
    py = {"wall": [], "cpu": []}
    cpp = {"wall": [], "cpu": []}
    for _ in range(args.rounds):
        for times, (wall, cpu) in ((py, python_round(adm1, args.runs)),
                                   (cpp, cpp_round(args.build / "bin" / "bench_runs", args.runs))):
            times["wall"] += wall
            times["cpu"] += cpu
    print(f"200-day default run (ode), median of {len(py['wall'])} runs each")
    print(f"  {'':24}{'wall':>10}{'CPU':>10}")
    for label, times in (("Python adm1.run()", py), ("C++ simulate_scenario", cpp)):
        print(f"  {label:24}" + "".join(f"{statistics.median(times[k]) * 1e3:8.2f} ms"
                                        for k in ("wall", "cpu")))
    overhead = statistics.median(py["cpu"]) / statistics.median(cpp["cpu"]) - 1.0
    print(f"  overhead of Python (CPU): {overhead * 100:+.1f} %  (target within 10 %: "
          f"{'met' if overhead <= 0.10 else 'NOT met'})")


if __name__ == "__main__":
    main()

"""Runs in threads: the GIL is released while a run integrates, each run is
on its own, and Ctrl-C still stops a long run on the main thread."""

import concurrent.futures
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import adm1

# Long enough that starting a thread is small beside it.
LONG = dict(model="ode", days=1000, max_step=0.05)


def test_two_runs_in_threads_integrate_at_the_same_time():
    # Each run's wall time is measured by the engine while it integrates. If
    # the two runs held the GIL in turn, their integrations could not overlap
    # and the two times would add up to no more than the whole; overlapping,
    # they add up to more.
    barrier = threading.Barrier(2)

    def one_run(k_dis):
        s = adm1.Scenario.default()
        s.parameters["k_dis"] = k_dis
        barrier.wait()
        return adm1.run(s, **LONG)

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        start = time.perf_counter()
        results = list(pool.map(one_run, [0.4, 0.6]))
        elapsed = time.perf_counter() - start
    integrating = sum(r.stats["wall_seconds"] for r in results)
    assert integrating > elapsed, (integrating, elapsed)


def test_runs_in_threads_equal_runs_one_after_another():
    values = [0.3, 0.4, 0.5, 0.6]

    def final_ph(k_dis):
        s = adm1.Scenario.default()
        s.parameters["k_dis"] = k_dis
        return adm1.run(s, days=60).effluent

    serial = [final_ph(v) for v in values]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(final_ph, values))
    for a, b in zip(serial, threaded):
        for name in a:
            assert np.array_equal(a[name], b[name]), name


FIRST_RUNS_IN_THREADS = """
import concurrent.futures, threading
import adm1
barrier = threading.Barrier(2)
def one_run(days):
    barrier.wait()
    return adm1.run(days=days).completed
with concurrent.futures.ThreadPoolExecutor(2) as pool:
    print(all(pool.map(one_run, [50, 50])))
"""


def test_the_first_runs_of_a_process_may_end_in_two_threads_at_once(tmp_path):
    # Their results are the process's first numpy arrays; a fresh interpreter
    # shows whether making them in two threads at once can deadlock.
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(adm1.__file__)))
    done = subprocess.run(
        [sys.executable, "-c", FIRST_RUNS_IN_THREADS],
        cwd=tmp_path,
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "True"


class Stop(Exception):
    pass


def test_ctrl_c_stops_a_long_run_on_the_main_thread():
    def handler(signum, frame):
        raise Stop()

    short = dict(model="ode", days=400, max_step=0.01)
    start = time.perf_counter()
    adm1.run(**short)
    short_seconds = time.perf_counter() - start

    previous = signal.signal(signal.SIGINT, handler)
    timer = threading.Timer(short_seconds / 10, os.kill, (os.getpid(), signal.SIGINT))
    try:
        start = time.perf_counter()
        timer.start()
        with pytest.raises(Stop):
            adm1.run(**dict(short, days=40 * short["days"]))
        stopped_after = time.perf_counter() - start
    finally:
        timer.join()
        signal.signal(signal.SIGINT, previous)
    # A run that took no notice would have gone on for about 40 short runs.
    assert stopped_after < 10 * short_seconds

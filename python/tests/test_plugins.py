"""The block plug-ins of a session: each opened by the first call that needs it
and kept, so that a notebook's later runs, flowsheets, fits, traces and
steady states open nothing again, from one thread or many."""

import json
import os
import subprocess
import sys

import adm1

# Each step in a fresh interpreter, so that what earlier tests loaded does not
# count: after every call, the plug-ins the session holds and those mapped
# into the process.
SESSION = """
import json, pathlib, sys
import adm1

PLANT = sys.argv[1]
steps = []


def note(what):
    held = sorted(pathlib.Path(p).name for p in adm1.loaded_plugins())
    with open("/proc/self/maps") as maps:
        mapped = sorted({pathlib.Path(line.split()[-1]).name for line in maps
                         if line.rstrip().endswith(".so") and "/lib" in line})
    steps.append({"after": what, "held": held, "mapped": mapped})


note("import")
adm1.run(days=5)
note("run")
adm1.run(days=5)
note("run again")
adm1.steady()
note("steady")
adm1.trace(None, "X_ch", 100, 150, record=["pH"])
note("trace")
frame = adm1.run(days=10).to_pandas()[["q_gas_norm"]].iloc[1:]
adm1.fit(data=frame, parameters={"k_dis": (0.05, 5)}, sigma={"q_gas_norm": "2%"}, jobs=2)
note("fit")
adm1.run_flowsheet(PLANT, days=1)
note("flowsheet")
adm1.run_flowsheet(PLANT, days=1)
note("flowsheet again")
adm1.run(model="dae-ph-h2", days=1)
note("dae-ph-h2")
print(json.dumps(steps))
"""

THREADS = """
import concurrent.futures, json, pathlib, threading
import adm1

barrier = threading.Barrier(4)


def one_run(_):
    barrier.wait()
    return adm1.run(model="dae-ph-h2", days=2).completed


with concurrent.futures.ThreadPoolExecutor(4) as pool:
    done = list(pool.map(one_run, range(4)))
print(json.dumps({"done": done, "held": [pathlib.Path(p).name for p in adm1.loaded_plugins()]}))
"""

# Two digesters sharing the influent and a third fed by both: a flowsheet
# with plug-ins of its own, a flow share and a mixer.
PLANT = """
[[digesters]]
name = "a"
feed = { from = "influent", share = 0.5 }
[[digesters]]
name = "b"
feed = { from = "influent", share = 0.5 }
[[digesters]]
name = "c"
feed = ["a", "b"]
"""


def in_fresh_interpreter(tmp_path, script, *args):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(adm1.__file__)))
    done = subprocess.run([sys.executable, "-c", script, *args], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=600, check=False)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_each_plug_in_is_opened_once_and_kept_for_every_later_call(tmp_path):
    (tmp_path / "plant.toml").write_text(PLANT)
    steps = {s["after"]: s for s in in_fresh_interpreter(tmp_path, SESSION, "plant.toml")}
    assert steps["import"]["held"] == []
    assert steps["run"]["held"] == ["libdigester_ode.so"]
    # The ode digester serves the steady state, the trace and the fit: they
    # add nothing, and a second call of each kind opens nothing new.
    for after in ("run again", "steady", "trace", "fit"):
        assert steps[after]["held"] == steps["run"]["held"], after
    assert steps["flowsheet"]["held"] == ["libdigester_ode.so", "libflow_share.so",
                                          "libstream_mixer.so"]
    assert steps["flowsheet again"]["held"] == steps["flowsheet"]["held"]
    assert {"libdigester_dae_ph_h2.so", "libacid_base_solver.so",
            "libhydrogen_solver.so"} <= set(steps["dae-ph-h2"]["held"])
    # Held means still loaded between calls, not closed and opened again.
    for s in steps.values():
        assert set(s["held"]) <= set(s["mapped"]), s


def test_runs_starting_in_threads_at_once_share_one_load_of_each(tmp_path):
    got = in_fresh_interpreter(tmp_path, THREADS)
    assert got["done"] == [True] * 4
    assert sorted(got["held"]) == sorted(set(got["held"]))
    assert {"libdigester_dae_ph_h2.so", "libacid_base_solver.so",
            "libhydrogen_solver.so"} <= set(got["held"])

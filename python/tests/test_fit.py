"""adm1.fit against `adm1 fit`: the same estimates from the same data, the
data a file or a DataFrame, the GIL released while it fits."""

import json
import threading
import time

import numpy as np
import pandas as pd
import pytest

import adm1

PARAMETERS = {"k_dis": {"start": 0.3, "min": 0.05, "max": 5}, "k_m_ac": (1, 30)}
SIGMA = {"q_gas_norm": "2%", "S_ac": 0.01}


def loaded():
    s = adm1.Scenario.default()
    s.influent["Q_D"] = 255
    s.influent["X_xc"] = 6
    return s


@pytest.fixture(scope="module")
def measured():
    """Daily gas and acetate of a run with known parameters, with seeded noise."""
    r = adm1.run(loaded(), days=40)
    rng = np.random.default_rng(5)
    frame = r.to_pandas()[["q_gas_norm", "S_ac"]].iloc[1:].copy()
    frame["q_gas_norm"] *= 1 + 0.02 * rng.standard_normal(len(frame))
    frame["S_ac"] += 0.01 * rng.standard_normal(len(frame))
    frame.iloc[3, 1] = np.nan  # a gap
    return frame


def test_the_same_fit_as_the_command_from_a_dataframe_or_its_file(command, tmp_path, measured):
    measured.reset_index().to_csv(tmp_path / "measured.csv", index=False)
    loaded().to_toml(tmp_path / "base.toml")
    (tmp_path / "fit.toml").write_text(
        'scenario = "base.toml"\n[data]\nfile = "measured.csv"\n'
        'sigma = { q_gas_norm = "2%", S_ac = 0.01 }\n[parameters]\n'
        "k_dis = { start = 0.3, min = 0.05, max = 5 }\nk_m_ac = { min = 1, max = 30 }\n"
    )
    done = command("fit", tmp_path / "fit.toml", "--json")
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    for data in (measured, tmp_path / "measured.csv"):
        f = adm1.fit(loaded(), data=data, parameters=PARAMETERS, sigma=SIGMA)
        assert f.objective == pytest.approx(expected["objective"], rel=1e-9)
        for name, p in expected["parameters"].items():
            assert f.estimates[name] == pytest.approx(p["value"], rel=1e-9), name
            assert f.ci95[name] == pytest.approx(tuple(p["ci95"]), rel=1e-6), name
            assert f.units[name] == p["unit"]
        assert f.series["S_ac"]["points"] == 39
        assert f.findings == expected["findings"]


def test_estimates_intervals_table_and_the_fitted_run(measured):
    f = adm1.fit(loaded(), data=measured, parameters=PARAMETERS, sigma=SIGMA, starts=2, jobs=2,
                 profile=True)
    for name, (low, high) in f.profile95.items():
        assert low < f.estimates[name] < high, name
    low, high = f.ci95["k_m_ac"]
    assert low < f.estimates["k_m_ac"] < high and low < 8 < high
    assert f.correlation["k_dis"]["k_m_ac"] == f.correlation["k_m_ac"]["k_dis"]
    assert f.starts == 2 and 1 <= f.reached_best <= 2
    table = f.to_pandas()
    assert list(table.index) == ["k_dis", "k_m_ac"]
    assert list(table.columns) == ["value", "std_error", "ci95_low", "ci95_high", "unit"]
    assert f.scenario.parameters["k_m_ac"] == f.estimates["k_m_ac"]
    assert isinstance(f.result, adm1.Result)
    assert f.result.time[-1] == pytest.approx(40)
    assert "k_m_ac" in repr(f)


def test_the_gil_is_released_while_it_fits(measured):
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        began = time.perf_counter()
        # With its profile-likelihood intervals on one thread the call lasts
        # long enough for hundreds of ticks, however fast each run is.
        f = adm1.fit(loaded(), data=measured, parameters=PARAMETERS, sigma=SIGMA, profile=True,
                     jobs=1)
        ended = time.perf_counter()
    finally:
        stop.set()
        thread.join()
    during = [t for t in ticks if began < t < ended]
    # A thread that got the GIL only between the fit's calls into Python would
    # tick a few times while the fit ran; released, it ticks throughout.
    assert len(during) > 100, (len(during), f.wall_seconds, ended - began)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(parameters={"k_diss": (0.1, 1)}), "unknown name 'k_diss'; did you mean 'k_dis'?"),
        (dict(parameters={"k_dis": (1, 0.1)}), "min = 1 must be below max = 0.1"),
        (dict(parameters={"initial_state.S_ac": (0.1, 1)}), "only numbers of [parameters]"),
        (dict(sigma={"ph": 0.1}), "'ph' is neither an effluent name"),
        (dict(sigma={"S_ac": "five"}), "a relative sigma is a positive percentage"),
        (dict(sigma={"S_ac": 0.01}), "column 'q_gas_norm' has no sigma"),
        (dict(data={"S_ac": [0.2]}), "no `time` column"),
        (dict(data=42), "is not measured data"),
        (dict(start="cold"), 'must be "scenario" or "steady"'),
    ],
)
def test_refusals_name_what_is_wrong(measured, kwargs, message):
    arguments = dict(data=measured, parameters=PARAMETERS, sigma=SIGMA)
    arguments.update(kwargs)
    with pytest.raises(adm1.InputError) as raised:
        adm1.fit(loaded(), **arguments)
    assert message in str(raised.value)

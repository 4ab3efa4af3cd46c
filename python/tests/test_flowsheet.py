"""adm1.run_flowsheet against `adm1 run` of the same flowsheet: the same stages, the same numbers."""

import pathlib

import numpy as np
import pytest

import adm1

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "scenarios" / "examples" / "temperature_phased.toml"


def test_each_stage_and_the_plant_equal_the_command_to_the_last_bit(command):
    expected = command.json("--scenario", EXAMPLE, "--days", "10")
    r = adm1.run_flowsheet(EXAMPLE, days=10)
    assert r.stages == list(expected["stages"])
    for name, stage in expected["stages"].items():
        assert r[name].model == stage["model"]
        for signal, value in stage["effluent"].items():
            assert r[name].effluent[signal][-1] == value, (name, signal)
        for figure, entry in stage["figures"].items():
            assert r[name].figures[figure][-1] == entry["value"], (name, figure)
            assert r.units[name + "." + figure] == entry["unit"]
        assert r[name].health == stage["health"]["flags"]
    for total, entry in expected["plant"].items():
        assert r.plant[total][-1] == entry["value"], total
        assert r.units["plant." + total] == entry["unit"]
    assert r.time[0] == 0.0 and r.time[-1] == 10.0


SOURING_FIRST = """
[run]
days = 10
every = 0.5
[influent]
X_ch = 40.0
[[digesters]]
name = "first"
feed = "influent"
[digesters.volumes]
V_liq = 1000.0
V_gas = 100.0
[[digesters]]
name = "second"
feed = "first"
[digesters.volumes]
V_liq = 3000.0
V_gas = 300.0
"""


def test_every_stages_health_over_the_run_equals_the_commands(command, tmp_path):
    scenario = tmp_path / "souring.toml"
    scenario.write_text(SOURING_FIRST)
    expected = command.json("--scenario", scenario)
    r = adm1.run_flowsheet(scenario)
    for name in ("first", "second"):
        assert r[name].episodes == expected["stages"][name]["health"]["episodes"], name
    assert r.days_unhealthy == expected["health"]["days_unhealthy"]
    assert r["first"].days_unhealthy["souring"] > 0
    assert r["second"].days_unhealthy == dict.fromkeys(r.days_unhealthy, 0.0)

    table = r.episodes_to_pandas()
    assert list(table.columns[:2]) == ["stage", "condition"]
    assert set(table.stage) == {"first"}
    souring = table[table.condition == "souring"]
    assert souring.days.sum() == r.days_unhealthy["souring"]
    assert table.attrs["units"]["days"] == "d"
    assert r["second"].episodes_to_pandas().empty
    assert list(r["first"].episodes_to_pandas().condition) == [e["condition"] for e in r["first"].episodes]


def test_a_stages_gas_totals_are_its_flows_over_the_run():
    r = adm1.run_flowsheet(EXAMPLE, days=5)
    for name in r.stages:
        figures = r[name].figures
        assert figures["methane_total_normal"][0] == 0.0
        assert figures["methane_total_normal"][-1] == pytest.approx(
            np.trapz(figures["q_ch4_normal"], r.time), rel=1e-12
        )


def test_an_unknown_stage_names_the_stages():
    r = adm1.run_flowsheet(EXAMPLE, days=1)
    with pytest.raises(KeyError, match="the digesters are 'thermophilic' 'mesophilic'"):
        r["primary"]


def test_a_flowsheet_that_cannot_run_is_an_input_error(tmp_path):
    recycle = tmp_path / "recycle.toml"
    recycle.write_text(
        '[[digesters]]\nname = "a"\nfeed = ["influent", "b"]\n[[digesters]]\nname = "b"\nfeed = "a"\n'
    )
    with pytest.raises(adm1.InputError, match="a recycle closes an algebraic loop"):
        adm1.run_flowsheet(recycle)

"""adm1.run_flowsheet against `adm1 run` of the same flowsheet: the same stages, the same numbers."""

import pathlib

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

"""adm1.Scenario: every value by the name a scenario file gives it, and the
command's messages for what is refused."""

import copy
import math

import numpy as np
import pytest

import adm1

TABLES = {
    "run": 8,
    "volumes": 2,
    "influent": 33,
    "parameters": 100,
    "initial_state": 42,
    "solvers": 8,
}


def test_tables_are_mappings_by_name():
    s = adm1.Scenario.default()
    for name, size in TABLES.items():
        table = getattr(s, name)
        assert table.name == name
        assert len(table) == size == len(list(table)) == len(table.keys())
        assert set(table.units) == set(table.keys())
        assert dict(table.items()) == table.to_dict()
    assert s.parameters["k_dis"] == 0.5
    assert s.run["model"] == "ode"
    assert "k_dis" in s.parameters and "k_diss" not in s.parameters
    assert s.parameters.get("k_diss", 7) == 7
    assert s.volumes.units["V_liq"] == "m3"


def test_a_table_is_a_live_view_and_a_copy_is_not():
    s = adm1.Scenario()
    table = s.parameters
    twin = s.copy()
    deep = copy.deepcopy(s)
    table["k_dis"] = 0.4
    assert s.parameters["k_dis"] == 0.4
    assert twin.parameters["k_dis"] == deep.parameters["k_dis"] == 0.5
    s.initial_state["S_IN"] = np.float64(0.2)
    s.volumes["V_liq"] = 3000
    assert s.initial_state["S_IN"] == 0.2 and s.volumes["V_liq"] == 3000.0


def test_toml_round_trips_bit_for_bit(tmp_path):
    s = adm1.Scenario.default()
    s.parameters["k_dis"] = 0.1 + 0.2
    s.solvers["S_H_ion"] = 3.3e-8
    s.run["model"] = "dae-ph-h2"
    s.influent_file = tmp_path / "in.csv"
    path = tmp_path / "s.toml"
    assert s.to_toml(path) is None
    back = adm1.Scenario.from_toml(path)
    for name in TABLES:
        assert getattr(back, name).to_dict() == getattr(s, name).to_dict(), name
    assert back.influent_file == tmp_path / "in.csv"
    assert adm1.Scenario.from_toml_text(s.to_toml()).parameters["k_dis"] == 0.1 + 0.2


def test_from_toml_reads_over_a_base(tmp_path):
    path = tmp_path / "s.toml"
    path.write_text("[parameters]\nk_dis = 0.3\n")
    base = adm1.Scenario.default()
    base.parameters["k_hyd_ch"] = 9.0
    s = adm1.Scenario.from_toml(path, base=base)
    assert s.parameters["k_dis"] == 0.3 and s.parameters["k_hyd_ch"] == 9.0
    assert adm1.Scenario.from_toml(path).parameters["k_hyd_ch"] == 10.0


def test_a_refused_write_leaves_the_file_alone(tmp_path):
    s = adm1.Scenario.default()
    path = tmp_path / "s.toml"
    path.write_text("[run]\ndays = 3\n")
    s.parameters["pH_UL_ac"] = s.parameters["pH_LL_ac"]
    with pytest.raises(adm1.InputError, match="distinct from the lower"):
        s.to_toml(path)
    assert path.read_text() == "[run]\ndays = 3\n"
    with pytest.raises(adm1.InputError):
        adm1.Scenario.default().to_toml(tmp_path)


# Each a value set by name and the same value in a scenario file: the module
# says what the command says, without the file and line.
@pytest.mark.parametrize(
    "table, name, value, toml_value",
    [
        ("parameters", "k_diss", 0.4, "0.4"),
        ("run", "dayz", 3, "3"),
        ("influent", "Q", 170, "170"),
        ("volumes", "V_liq", math.nan, "nan"),
        ("parameters", "k_dis", "fast", '"fast"'),
        ("initial_state", "S_IN", True, "true"),
        ("run", "model", "dae", '"dae"'),
    ],
)
def test_refused_values_give_the_commands_message(command, tmp_path, table, name, value, toml_value):
    s = adm1.Scenario.default()
    before = s.to_toml()
    with pytest.raises(adm1.InputError) as raised:
        getattr(s, table)[name] = value
    assert isinstance(raised.value, ValueError)
    assert s.to_toml() == before, "a refused value changes nothing"

    path = tmp_path / "bad.toml"
    path.write_text(f"[{table}]\n{name} = {toml_value}\n")
    expected = command.error("run", "--scenario", path)
    assert expected == f"{path}:2: {raised.value}"
    with pytest.raises(adm1.InputError) as from_file:
        adm1.Scenario.from_toml(path)
    assert str(from_file.value) == expected


def test_ion_equilibrium_as_in_a_scenario_file(tmp_path):
    path = tmp_path / "s.toml"
    path.write_text("[initial_state]\nS_IC = 0.2\nion_equilibrium = true\n")
    s = adm1.Scenario.default()
    s.initial_state["S_IC"] = 0.2
    s.initial_state["ion_equilibrium"] = True
    from_file = adm1.Scenario.from_toml(path)
    assert s.initial_state.to_dict() == from_file.initial_state.to_dict()
    assert s.solvers.to_dict() == from_file.solvers.to_dict()
    assert s.initial_state["S_hco3"] != adm1.Scenario.default().initial_state["S_hco3"]
    with pytest.raises(adm1.InputError, match="must be true"):
        s.initial_state["ion_equilibrium"] = 1


def test_unknown_names_are_refused_on_reading_too():
    with pytest.raises(adm1.InputError, match="did you mean 'k_dis'"):
        adm1.Scenario.default().parameters["k_diss"]


def test_update_is_all_or_nothing():
    s = adm1.Scenario.default()
    with pytest.raises(adm1.InputError, match="unknown name 'k_x'"):
        s.parameters.update({"k_dis": 0.2}, k_x=1)
    assert s.parameters["k_dis"] == 0.5
    s.parameters.update({"k_dis": 0.2}, k_hyd_ch=8)
    assert s.parameters["k_dis"] == 0.2 and s.parameters["k_hyd_ch"] == 8


# Keywords of run() are refused as the command refuses its options.
@pytest.mark.parametrize(
    "keyword, value, option",
    [("days", -1, "--days"), ("every", 0, "--every"), ("atol", -1e-9, "--atol"),
     ("rtol", math.inf, "--rtol"), ("max_step", -2, "--max-step"), ("model", "x", "--model")],
)
def test_bad_keywords_give_the_commands_message(command, keyword, value, option):
    expected = command.error("run", option, value)
    with pytest.raises(adm1.InputError) as raised:
        adm1.run(**{keyword: value})
    assert option + str(raised.value)[len(keyword):] == expected


def test_values_that_cannot_run_together_are_refused_at_the_run(command, tmp_path):
    s = adm1.Scenario.default()
    s.volumes["V_gas"] = 0
    with pytest.raises(adm1.InputError) as raised:
        adm1.run(s, days=1)
    path = tmp_path / "s.toml"
    path.write_text("[volumes]\nV_gas = 0\n")
    assert command.error("run", "--scenario", path) == f"{path}:2: {raised.value}"


def test_missing_files_are_named(tmp_path):
    missing = tmp_path / "nope.toml"
    with pytest.raises(adm1.InputError, match="nope.toml"):
        adm1.Scenario.from_toml(missing)
    s = adm1.Scenario.default()
    s.influent_file = tmp_path / "nope.csv"
    with pytest.raises(adm1.InputError, match="nope.csv"):
        adm1.run(s, days=1)
    with pytest.raises(adm1.InputError, match="not a directory"):
        adm1.run(days=1, plugin_dir=missing)


def test_signals_name_every_value_that_leaves_with_its_unit():
    # the pH-and-hydrogen digester's effluent is the whole vector
    result = adm1.run(model="dae-ph-h2", days=1, states=True, figures=True)
    for vector, names in (("effluent", result.effluent), ("state", result.states),
                          ("figure", result.figures)):
        rows = adm1.signals(vector)
        assert [r.name for r in rows] == list(names)
        assert [r.index for r in rows] == list(range(len(rows)))
        prefix = "state." if vector == "state" else ""
        assert all(result.units[prefix + r.name] == r.unit for r in rows)
        assert all(r.meaning for r in rows)
    s = adm1.Scenario.default()
    for vector, table in (("param", s.parameters), ("influent", s.influent),
                          ("volume", s.volumes), ("state", s.initial_state)):
        assert {r.name: r.unit for r in adm1.signals(vector)} == table.units
    with pytest.raises(adm1.InputError, match="unknown vector 'states'; the vectors are param"):
        adm1.signals("states")

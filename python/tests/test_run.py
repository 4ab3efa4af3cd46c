"""adm1.run against the `adm1` command: the same engine, the same numbers."""

import pathlib
import numpy as np
import pytest

import adm1


@pytest.mark.parametrize("model, days", [("ode", None), ("dae-ph", 30), ("dae-ph-h2", 30)])
def test_final_effluent_equals_the_command_to_the_last_bit(command, model, days):
    args = ["--model", model] + (["--days", days] if days else [])
    expected = command.json(*args)
    result = adm1.run(model=model, days=days, figures=True)
    assert result.model == model
    assert list(result.effluent) == list(expected["effluent"])
    for name, value in expected["effluent"].items():
        assert result.effluent[name][-1] == value, name
    for name, figure in expected["figures"].items():
        assert result.figures[name][-1] == figure["value"], name
        assert result.units[name] == figure["unit"], name
    assert result.stats["steps"] == expected["stats"]["steps"]
    assert result.stats["rhs_evals"] == expected["stats"]["rhs_evals"]


def test_every_sample_equals_the_commands_results_file(command, tmp_path):
    csv = tmp_path / "out.csv"
    done = command("run", "--days", 10, "--every", 0.25, "--states", "--figures", "--output", csv)
    assert done.returncode == 0, done.stderr
    lines = [line for line in csv.read_text().splitlines() if not line.startswith("#")]
    header = lines[0].split(",")
    table = np.loadtxt(lines[1:], delimiter=",")

    result = adm1.run(days=10, every=0.25, states=True, figures=True)
    frame = result.to_pandas()
    assert ["time"] + list(frame.columns) == header
    assert np.array_equal(frame.index.to_numpy(), table[:, 0])
    assert np.array_equal(frame.to_numpy(), table[:, 1:])


def test_result_shapes_names_and_units():
    result = adm1.run(days=3, every=0.5, states=True)
    assert result.completed and result.failure is None
    assert np.array_equal(result.time, np.arange(0, 3.01, 0.5))
    assert len(result.effluent) == 51 and len(result.states) == 42
    for arrays in (result.effluent, result.states):
        for values in arrays.values():
            assert values.shape == result.time.shape
    assert result.units["time"] == "d"
    assert result.units["pH"] == "-"
    assert result.units["q_gas_norm"] == "m3/d"
    assert result.units["state.S_IN"] == "kmole nitrogen/m3"
    frame = result.to_pandas()
    assert frame.index.name == "time"
    assert set(frame.attrs["units"]) == {"time", *frame.columns}
    assert adm1.run(days=1).states is None
    assert "S_h2_in" in adm1.run(model="dae-ph-h2", days=1).effluent


def test_keywords_override_the_scenarios_run_table():
    s = adm1.Scenario.default()
    s.run.update(model="dae-ph", days=2, every=0.5)
    assert adm1.run(s).time[-1] == 2.0
    assert adm1.run(s).model == "dae-ph"
    override = adm1.run(s, model="ode", days=1, every=0.25)
    assert override.model == "ode"
    assert np.array_equal(override.time, np.arange(0, 1.01, 0.25))


def test_scenario_values_reach_the_run(command, tmp_path):
    scenario = tmp_path / "s.toml"
    scenario.write_text("[parameters]\nk_dis = 0.41\n[volumes]\nV_liq = 3000\n")
    expected = command.json("--scenario", scenario, "--days", 20)
    s = adm1.Scenario.default()
    s.parameters["k_dis"] = 0.41
    s.volumes["V_liq"] = 3000
    result = adm1.run(s, days=20)
    for name, value in expected["effluent"].items():
        assert result.effluent[name][-1] == value, name
    assert result.effluent["pH"][-1] != adm1.run(days=20).effluent["pH"][-1]


FLOOD = {"time": np.array([0.0, 2.0, 2.5]), "Q_D": np.array([170.0, 170.0, 1e300])}


def test_a_run_that_fails_midway_keeps_its_rows(command, tmp_path):
    with pytest.raises(adm1.RunError) as raised, pytest.warns(adm1.ScenarioWarning) as warned:
        adm1.run(influent=FLOOD, days=5, every=0.5)
    error = raised.value
    result = error.result
    assert not result.completed
    assert error.failure.time == result.failure.time
    assert 2.0 <= result.failure.time < 5.0
    assert result.time[4] == 2.0 and result.time[-1] == result.failure.last_sample
    assert all(len(v) == len(result.time) for v in result.effluent.values())
    assert np.isfinite(result.effluent["pH"][:5]).all()

    (tmp_path / "flood.csv").write_text("time,Q_D\n0,170\n2,170\n2.5,1e300\n")
    (tmp_path / "s.toml").write_text('[influent]\nfile = "flood.csv"\n')
    done = command("run", "--scenario", tmp_path / "s.toml", "--days", 5, "--every", 0.5)
    assert done.returncode != 0
    warning, failure = done.stderr.strip().splitlines()
    assert failure == "adm1 run: " + str(error)
    # The same warning, but for the file the command read.
    assert warning.endswith(str(warned[0].message).split(": ", 2)[-1])
    assert str(result.failure) == str(error)

    with pytest.warns(adm1.ScenarioWarning):
        unchecked = adm1.run(influent=FLOOD, days=5, every=0.5, check=False)
    assert not unchecked.completed
    assert np.array_equal(unchecked.time, result.time)
    assert unchecked.failure.reason == result.failure.reason


def test_the_step_limit_names_the_keyword_that_raises_it(command):
    with pytest.raises(adm1.RunError) as raised:
        adm1.run(days=2, max_steps=4)
    message = str(raised.value)
    assert "more than 4 integrator steps from t = 0 d" in message
    assert message.endswith("; max_steps= (or max_steps in the scenario's [run]) raises the limit")
    assert "--max-steps" not in message
    # The same stop as the command's, which names its own option.
    by_command = command.error("run", "--days", 2, "--max-steps", 4)
    assert by_command.split("; ")[0] == message.split("; ")[0]
    assert by_command.endswith("; --max-steps N (or max_steps in the scenario's [run]) raises the limit")
    assert adm1.run(days=2, max_steps=100000).completed
    with pytest.raises(adm1.InputError, match="max_steps"):
        adm1.run(days=2, max_steps=2.5)


def test_a_run_that_cannot_start_raises_run_error_without_a_result(tmp_path):
    with pytest.raises(adm1.RunError) as raised:
        adm1.run(days=1, plugin_dir=tmp_path)
    assert raised.value.result is None
    assert "digester_ode" in str(raised.value)


def test_physical_checks_refuse_what_no_digester_can_have(command, tmp_path):
    path = tmp_path / "s.toml"
    path.write_text("[parameters]\nk_m_ac = -8\n")
    expected = command("run", "--scenario", path).stderr.strip().splitlines()
    s = adm1.Scenario.default()
    s.parameters["k_m_ac"] = -8
    with pytest.raises(adm1.InputError) as raised:
        adm1.run(s, days=1)
    # The command names the file and line; the module's scenario has neither.
    assert [line.split(": ")[-1] for line in str(raised.value).splitlines()] == [
        line.split(": ")[-1] for line in expected
    ]
    (finding,) = adm1.check(s)
    assert finding.severity == "error"
    assert "rate constant cannot be negative" in finding.message


def test_strict_makes_the_warnings_errors():
    s = adm1.Scenario.default()
    s.influent["T_D"] = 20
    (finding,) = adm1.check(s)
    assert finding.severity == "warning"
    with pytest.warns(adm1.ScenarioWarning, match="T_D = 20") as warned:
        assert adm1.run(s, days=1).completed
    assert warned[0].filename == __file__, "the warning points at the caller's line"
    with pytest.raises(adm1.InputError, match="strict=True makes the warnings errors"):
        adm1.run(s, days=1, strict=True)
    assert adm1.check() == []


# A healthy digester and one washed out by five times its flow.
@pytest.mark.parametrize("flow", [None, 1200])
def test_health_flags_equal_the_commands(command, tmp_path, flow):
    s = adm1.Scenario.default()
    args = ["--days", 30]
    if flow:
        s.influent["Q_D"] = flow
        (tmp_path / "s.toml").write_text(f"[influent]\nQ_D = {flow}\n")
        args += ["--scenario", tmp_path / "s.toml"]
    expected = command.json(*args)["health"]
    health = adm1.run(s, days=30).health
    assert health == expected["flags"]
    assert (health == []) == expected["ok"] == (flow is None)
    if flow:
        assert {f["condition"] for f in health} >= {"souring", "washout"}


OVERLOAD = pathlib.Path(__file__).resolve().parents[2] / "scenarios" / "examples" / "overload.toml"


def test_episodes_cover_every_sample_and_equal_the_commands(command):
    expected = command.json("--scenario", OVERLOAD)["health"]
    result = adm1.run(adm1.Scenario.from_toml(OVERLOAD))
    assert result.health == expected["flags"] == [], "healthy again at the end"
    assert result.episodes == expected["episodes"]
    table = result.episodes_to_pandas()
    overload = table[table.condition == "overload"]
    assert len(overload) == 1
    assert 20 < overload.worst_time.iloc[0] < 30
    assert overload.worst.iloc[0] > 3
    assert result.days_unhealthy["overload"] == pytest.approx(overload.days.sum())
    assert result.days_unhealthy["souring"] == 0


def test_end_scenario_starts_where_the_run_ended():
    end = adm1.run(adm1.Scenario.from_toml(OVERLOAD), days=25).end_scenario
    assert end.run["start"] == 25
    # The run from it reads the overloaded feed of day 25 on.
    after = adm1.run(end, days=1, figures=True)
    assert after.time[0] == 25
    assert after.figures["COD_in"][0] > 150


def test_a_temperature_alone_runs_strict_with_a_note_on_the_kinetic_set():
    s = adm1.Scenario.default()
    s.parameters["T_op"] = 298.15
    (finding,) = adm1.check(s)
    assert finding.severity == "note"
    assert "do not follow T_op" in finding.message
    with pytest.warns(adm1.ScenarioWarning, match="standard set for 35 °C"):
        assert adm1.run(s, days=1, strict=True).completed

def test_the_row_limit_holds_as_in_the_command(command):
    # The samples live in memory: a tiny interval is refused before the run,
    # in the command's words with the keyword in place of the option.
    with pytest.raises(adm1.InputError) as raised:
        adm1.run(every=1e-9)
    message = str(raised.value)
    assert "the results would have about 2e+11 rows (200 d, one every 1e-09 d)" in message
    assert message.endswith("; allow them with max_rows=, or sample less often")
    by_command = command.error("run", "--every", "1e-9", "--output", "rows.csv")
    assert by_command.split("; ")[0] == message.split("; ")[0]
    with pytest.raises(adm1.InputError):
        adm1.run(days=1, every=0.5, max_rows=2)
    assert len(adm1.run(days=1, every=0.5, max_rows=3).time) == 3

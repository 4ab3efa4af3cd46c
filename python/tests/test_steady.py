"""adm1.steady against `adm1 steady`: the same solve, the same numbers."""

import numpy as np
import pytest

import adm1


@pytest.mark.parametrize("model", ["ode", "dae-ph", "dae-ph-h2"])
def test_steady_state_equals_the_command_to_the_last_bit(command, model):
    done = command("steady", "--json", "--model", model)
    assert done.returncode == 0, done.stderr
    import json

    expected = json.loads(done.stdout)
    st = adm1.steady(model=model)
    assert st.found and st.failure is None
    assert list(st.effluent) == list(expected["effluent"])
    for name, value in expected["effluent"].items():
        assert st.effluent[name] == value, name
    assert list(st.figures) == list(expected["figures"])
    for name, figure in expected["figures"].items():
        assert st.figures[name] == figure["value"], name
        assert st.units[name] == figure["unit"], name
    # One state has no gas accumulated since a start.
    assert "methane_total_normal" not in st.figures and "methane_total_normal" not in st.units
    for key in ("residual", "tolerance", "stable", "max_real_eigenvalue"):
        assert getattr(st, key) == expected["steady"][key], key
    assert st.stats["newton_iterations"] == expected["stats"]["newton_iterations"]
    assert st.health == expected["health"]["flags"]


def test_a_run_from_the_steady_state_stays_there():
    st = adm1.steady()
    assert st.stable and st.max_real_eigenvalue < 0
    r = adm1.run(st.scenario, days=100)
    for name in ("pH", "q_gas_norm", "S_ac", "S_IN"):
        assert np.allclose(r.effluent[name], st.effluent[name], rtol=1e-7, atol=0), name
    # and the end of a long run is near the steady state
    end = adm1.run(days=400).end_scenario
    assert end.initial_state["S_ac"] == pytest.approx(st.states["S_ac"], rel=1e-6)


def test_no_steady_state_raises_run_error_with_where_it_ended():
    with pytest.raises(adm1.RunError, match="no steady state found") as raised:
        adm1.steady(tolerance=1e-300)
    st = raised.value.result
    assert not st.found and "tolerance 1e-300" in st.failure
    assert len(st.effluent) == 51
    unchecked = adm1.steady(tolerance=1e-300, check=False)
    assert not unchecked.found and unchecked.failure == st.failure


def test_refusals_give_the_commands_messages(command, tmp_path):
    (tmp_path / "in.csv").write_text("time,Q_D\n0,170\n")
    (tmp_path / "s.toml").write_text('[influent]\nfile = "in.csv"\n')
    expected = command.error("steady", "--scenario", tmp_path / "s.toml", prefix="adm1 steady: ")
    with pytest.raises(adm1.InputError) as raised:
        adm1.steady(adm1.Scenario.from_toml(tmp_path / "s.toml"))
    assert str(raised.value) == expected

    expected = command.error("steady", "--tolerance", 0, prefix="adm1 steady: ")
    with pytest.raises(adm1.InputError) as raised:
        adm1.steady(tolerance=0)
    assert "--" + str(raised.value) == expected

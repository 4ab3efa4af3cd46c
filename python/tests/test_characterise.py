"""adm1.characterise: lab analyses into the influent DataFrame adm1.run takes,
the same as `adm1 influent` writes, with its balances."""

import math

import numpy as np
import pandas as pd
import pytest

import adm1


def sludge():
    """A sewage sludge as a lab reports it; the unit in a column's name converts it."""
    return pd.DataFrame(
        {
            "Q_D": [150.0],
            "COD [mg/L]": [40000.0],
            "COD_filtered [g/L]": [2.0],
            "VFA [mg HAc/L]": [750.0],
            "TKN [mg N/L]": [1400.0],
            "NH4_N [mg N/L]": [280.0],
            "alkalinity [mmol/L]": [60.0],
            "pH": [7.0],
            "lipids": [np.nan],  # not measured
            "T_D": [35.0],
        }
    )


def test_a_dataframe_characterises_as_the_command_does(command, tmp_path):
    frame = sludge()
    (tmp_path / "sludge.csv").write_text(frame.to_csv(index=False, float_format=repr))
    done = command("influent", "sludge.csv", "--output", "influent.csv")
    assert done.returncode == 0, done.stderr
    from_command = pd.read_csv(
        command.cwd / "influent.csv", skiprows=[1], float_precision="round_trip"
    )

    influent = adm1.characterise(lab=frame)
    for by_path in (adm1.characterise(lab=tmp_path / "sludge.csv"), influent):
        assert list(by_path.columns) == list(from_command.columns)
        for name in from_command.columns:
            assert by_path[name][0] == from_command[name][0], name
    assert influent.attrs["units"]["S_IC"] == "kmole carbon/m3"


def test_the_balances_close_to_rounding():
    influent = adm1.characterise(lab=sludge())
    b = influent.attrs["balances"]
    assert len(b) == 1 and bool(b["rounding_only"][0])
    assert b["COD_measured"][0] == pytest.approx(40.0)
    assert abs(b["COD_residual"][0]) < 1e-12
    assert abs(b["nitrogen_residual"][0]) < 1e-15
    assert abs(b["charge_residual"][0]) < 1e-15
    assert b["carbon"][0] > b["inorganic_carbon"][0] > 0.0
    assert influent.attrs["balance_units"]["nitrogen"] == "kmole N/m3"


def test_the_characterised_influent_runs_as_the_scenario_lab_does(tmp_path):
    frame = sludge()
    (tmp_path / "sludge.csv").write_text(frame.to_csv(index=False, float_format=repr))
    (tmp_path / "s.toml").write_text('[influent]\nlab = "sludge.csv"\n')
    through_scenario = adm1.run(adm1.Scenario.from_toml(tmp_path / "s.toml"), days=10)
    constant = adm1.characterise(lab=frame).drop(columns="time").iloc[0]
    s = adm1.Scenario()
    for name, value in constant.items():
        s.influent[name] = float(value)
    by_hand = adm1.run(s, days=10)
    for name in ("pH", "S_ac", "q_gas_norm", "S_IN"):
        assert through_scenario.effluent[name][-1] == by_hand.effluent[name][-1], name
    # and as a dynamic influent of one row, the same feed
    as_table = adm1.run(influent=adm1.characterise(lab=frame), days=10)
    assert as_table.effluent["pH"][-1] == pytest.approx(by_hand.effluent["pH"][-1], rel=1e-9)


def test_substrates_mix_by_flow_with_their_own_settings():
    fat = pd.DataFrame(
        {
            "Q_D": [5.0],
            "COD": [200.0],
            "COD_filtered": [10.0],
            "VFA": [3.0],
            "TKN [kg N/m3]": [1.5],
            "NH4_N [kg N/m3]": [0.1],
            "alkalinity [kmol/m3]": [0.022],
            "pH": [5.2],
            "lipids": [150.0],
            "T_D": [15.0],
        }
    )
    mixed = adm1.characterise(
        lab={"sludge": sludge(), "fat_trap": fat},
        settings={"fat_trap": {"biodegradable_fraction": 0.95}},
    )
    assert mixed["Q_D"][0] == 155.0
    assert mixed["T_D"][0] == pytest.approx((150.0 * 35.0 + 5.0 * 15.0) / 155.0)
    assert list(mixed.attrs["balances"]["substrate"]) == ["sludge", "fat_trap"]


def test_infeasible_feeds_and_bad_settings_are_refused():
    rich = sludge()
    rich["TKN [mg N/L]"] = [4000.0]
    with pytest.raises(adm1.InputError, match="more organic nitrogen than the protein COD"):
        adm1.characterise(lab=rich)
    with pytest.raises(adm1.InputError, match="did you mean 'lipid_fraction'"):
        adm1.characterise(lab=sludge(), settings={"lipid_fractoin": 0.3})
    with pytest.raises(adm1.InputError, match="names no substrate"):
        adm1.characterise(lab=sludge(), settings={"fat": {"T_D": 20}})
    with pytest.raises(adm1.InputError, match="no COD_filtered column"):
        adm1.characterise(lab=sludge().drop(columns="COD_filtered [g/L]"))

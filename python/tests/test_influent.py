"""A dynamic influent from a notebook: a DataFrame or a dict of arrays is the
same influent as the same table in a CSV file through the command."""

import math

import numpy as np
import pandas as pd
import pytest

import adm1


def varying_influent():
    time = np.linspace(0.0, 8.0, 33)
    return pd.DataFrame(
        {
            "time": time,
            "Q_D": 170.0 + 40.0 * np.sin(time),
            "X_ch": 5.0 + np.cos(2.0 * time) / 3.0,
            "S_IN": np.full_like(time, 0.011),
        }
    )


def test_a_dataframe_equals_the_same_csv_through_the_command(command, tmp_path):
    frame = varying_influent()
    (tmp_path / "in.csv").write_text(frame.to_csv(index=False, float_format=repr))
    (tmp_path / "s.toml").write_text('[influent]\nfile = "in.csv"\n')
    expected = command.json("--scenario", tmp_path / "s.toml", "--days", 8)

    for influent in (frame, frame.set_index("time"), {k: frame[k].to_numpy() for k in frame}):
        result = adm1.run(influent=influent, days=8)
        for name, value in expected["effluent"].items():
            assert result.effluent[name][-1] == value, name
    # and the file itself, by path or through the scenario
    assert adm1.run(influent=tmp_path / "in.csv", days=8).effluent["pH"][-1] == expected[
        "effluent"
    ]["pH"]
    s = adm1.Scenario.from_toml(tmp_path / "s.toml")
    assert adm1.run(s, days=8).effluent["pH"][-1] == expected["effluent"]["pH"]


def test_the_influent_shows_in_the_effluent():
    frame = varying_influent()
    steady = adm1.run(days=8)
    varied = adm1.run(influent=frame, days=8)
    assert varied.effluent["q_gas_norm"][3] != steady.effluent["q_gas_norm"][3]
    # What the table does not name comes from the scenario's constant influent.
    s = adm1.Scenario.default()
    s.influent["S_IN"] = 0.02
    assert adm1.run(s, influent=frame, days=8).effluent["S_IN"][-1] == varied.effluent["S_IN"][-1]
    assert adm1.run(s, days=8).effluent["S_IN"][-1] != steady.effluent["S_IN"][-1]


@pytest.mark.parametrize(
    "influent, message",
    [
        (pd.DataFrame({"Q_D": [170.0]}),
         "influent DataFrame: no `time` column (d), and the index is not named `time`"),
        ({"time": [0.0], "Q_DD": [1.0]},
         "influent dict: unknown column 'Q_DD'; the columns are `time` and influent names such "
         "as Q_D, S_su, X_ch"),
        (pd.DataFrame([[0.0, 1.0, 2.0]], columns=["time", "Q_D", "Q_D"]),
         "influent DataFrame: column 'Q_D' appears twice; every column must have its own name"),
        ({"time": [0.0, 1.0], "Q_D": [1.0]}, "influent dict: column 'Q_D' has 1 rows, `time` 2"),
        ({"time": [0.0, 1.0], "Q_D": [1.0, math.nan]},
         "influent dict: row 2, column 'Q_D': nan is not a finite number"),
        ({"time": [0.0, 1.0, 1.0, 1.0], "Q_D": [1.0, 2.0, 3.0, 4.0]},
         "influent dict: row 4: a third row at time 1 d; a step takes two rows, the values "
         "before it and after it"),
        ({"time": [], "Q_D": []}, "influent dict: no rows; at least one row is needed"),
        ({"time": [0.0], "Q_D": ["a lot"]}, "influent dict: column 'Q_D' does not hold numbers"),
        ({"time": [[0.0, 1.0]]}, "influent dict: column 'time' must be one-dimensional"),
        ({"time": [0.0], 3: [1.0]}, "influent dict: column names must be text, not 3"),
        (42, "influent: 42 is not an influent"),
    ],
)
def test_bad_influents_are_refused_with_a_clear_message(influent, message):
    with pytest.raises(adm1.InputError) as raised:
        adm1.run(influent=influent, days=1)
    assert str(raised.value).startswith(message)


def test_a_bad_csv_gives_the_commands_message(command, tmp_path):
    (tmp_path / "in.csv").write_text("time,Q_D\n0,170\n1,x\n")
    (tmp_path / "s.toml").write_text('[influent]\nfile = "in.csv"\n')
    expected = command.error("run", "--scenario", tmp_path / "s.toml")
    with pytest.raises(adm1.InputError) as raised:
        adm1.run(adm1.Scenario.from_toml(tmp_path / "s.toml"))
    assert str(raised.value) == expected


def test_influent_scale_multiplies_the_data_frames_columns():
    s = adm1.Scenario.default()
    s.influent_scale["Q_D"] = 2
    assert s.influent_scale["X_ch"] == 1
    result = adm1.run(s, days=1, influent={"time": [0, 10], "Q_D": [100, 100]})
    assert result.effluent["Q_D"][-1] == 200
    again = adm1.Scenario.from_toml_text(s.to_toml())
    assert again.influent_scale["Q_D"] == 2

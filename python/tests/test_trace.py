"""adm1.trace against `adm1 steady --trace`: the same branches, the same numbers."""

import json

import numpy as np
import pytest

import adm1


def test_the_trace_equals_the_commands_to_the_last_bit(command):
    done = command("steady", "--trace", "X_ch=1:300", "--both-ways", "--json",
                   "--record", "pH,S_ac")
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    t = adm1.trace(None, "X_ch", 1, 300, record=["pH", "S_ac"], both_ways=True)
    assert t.margin == expected["margin"]
    assert t.today == expected["traced"]["today"] == 5.0
    at = 0
    for number, branch in enumerate(expected["branches"], start=1):
        points = branch["points"]
        n = len(points["value"])
        rows = slice(at, at + n)
        assert list(t["branch"][rows]) == [number] * n
        assert list(t["X_ch"][rows]) == points["value"]
        assert list(t["pH"][rows]) == points["pH"]
        assert list(t["stable"][rows]) == points["stable"]
        at += n
    assert at == len(t["X_ch"])
    [fold] = t.special_points
    assert fold["kind"] == "turning point" and fold["branch"] == 1
    assert fold["value"] == expected["branches"][0]["specials"][0]["value"]
    assert abs(fold["eigenvalue"]) < 1e-6


def test_to_pandas_has_one_row_per_point_with_units():
    pd = pytest.importorskip("pandas")
    t = adm1.trace(name="influent.load", start=1, stop=12, record=["q_ch4_normal"])
    df = t.to_pandas()
    assert isinstance(df, pd.DataFrame)
    assert list(df.columns) == ["branch", "influent.load", "arclength", "q_ch4_normal",
                                "stable", "max_real_eigenvalue", "special"]
    assert len(df) == len(t["influent.load"])
    assert df.attrs["units"]["q_ch4_normal"] == "m3/d"
    assert (df["special"] == "turning point").sum() == 1
    # the turning point is the largest load on the branch
    assert df.loc[df["special"] == "turning point", "influent.load"].iloc[0] == pytest.approx(
        df["influent.load"].max(), rel=1e-12)


def test_a_branch_from_a_soured_steady_state():
    high = adm1.Scenario()
    high.influent["X_ch"] = 250.0
    st = adm1.steady(high)
    assert st.effluent["pH"] < 5
    t = adm1.trace(None, "X_ch", 100, 300, from_state=st.scenario)
    assert len(t.branches) == 2
    second = t["branch"] == 2
    assert np.all(t["stable"][second])
    assert t["X_ch"][second].min() == 100 and t["X_ch"][second].max() == 300


def test_refusals_give_the_commands_messages(command):
    expected = command.error("steady", "--trace", "X_chh=1:300", prefix="adm1 steady: ")
    with pytest.raises(adm1.InputError) as raised:
        adm1.trace(None, "X_chh", 1, 300)
    assert str(raised.value) == expected
    with pytest.raises(adm1.InputError, match="two different finite ends"):
        adm1.trace(None, "X_ch", 5, 5)
    with pytest.raises(adm1.InputError, match="neither an effluent name"):
        adm1.trace(None, "X_ch", 1, 300, record=["pHH"])
    with pytest.raises(adm1.InputError, match="'methane_total_normal' is a total since the start of a run"):
        adm1.trace(None, "X_ch", 1, 300, record=["methane_total_normal"])
    # A tolerance too small for six decimals is shown as given, as the command shows it.
    expected = command.error("steady", "--tolerance", -1e-9, prefix="adm1 steady: ")
    with pytest.raises(adm1.InputError) as raised:
        adm1.trace(None, "X_ch", 1, 300, tolerance=-1e-9)
    assert "--" + str(raised.value) == expected
    assert str(raised.value).endswith("got -1e-09")

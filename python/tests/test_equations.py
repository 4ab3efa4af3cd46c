"""adm1.OdeEquations: the ODE digester's own equations, as another integrator sees them."""

import numpy as np
import pytest

import adm1


def vectors(scenario):
    return (np.array(scenario.initial_state.values()), np.array(scenario.influent.values()))


def test_derivatives_vanish_at_the_steady_state():
    steady = adm1.steady(model="ode")
    scenario = steady.scenario
    x, u = vectors(scenario)
    dx = adm1.OdeEquations(scenario).derivatives(x, u)
    assert dx.shape == (42,)
    # Per day, against each state's own size: the steady solver's tolerance.
    assert np.max(np.abs(dx) / np.maximum(np.abs(x), 1e-6)) < 1e-8


def test_jacobian_is_the_derivatives_slope():
    scenario = adm1.Scenario()
    x, u = vectors(scenario)
    equations = adm1.OdeEquations(scenario)
    J = equations.jacobian(x, u)
    assert J.shape == (42, 42)
    # Columns of states the rates are smooth in (the ion states' closed-form
    # pH is tested in C++): sugars, X_ch, X_su, X_ac; rows are the derivatives.
    for j in [0, 13, 16, 21]:
        h = 1e-7 * max(abs(x[j]), 1e-6)
        up, down = x.copy(), x.copy()
        up[j] += h
        down[j] -= h
        column = (equations.derivatives(up, u) - equations.derivatives(down, u)) / (2 * h)
        np.testing.assert_allclose(J[:, j], column, rtol=1e-5,
                                   atol=1e-6 * np.max(np.abs(column)) + 1e-12, err_msg=f"column {j}")


@pytest.mark.parametrize("state, influent, what", [(41, 33, "state"), (42, 32, "influent")])
def test_wrong_lengths_are_refused_by_name(state, influent, what):
    equations = adm1.OdeEquations(adm1.Scenario())
    with pytest.raises(adm1.InputError, match=f"{what}: expected"):
        equations.derivatives(np.zeros(state), np.zeros(influent))

// The right-hand side of a digester's 42 state equations. One routine for the
// three formulations; the FormulationTerms say where the few differing
// concentrations come from and the compiler folds the choice away.
#pragma once

#include "model/acid_base.hpp"
#include "model/clamp.hpp"
#include "model/formulation.hpp"
#include "model/gas_phase.hpp"
#include "model/kinetics.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/stoichiometry.hpp"
#include "model/temperature.hpp"
#include "model/volumes.hpp"

namespace adm1::model {

// The concentrations every digester takes from its clamped states; the
// formulation-specific ones are filled in by the caller.
inline Concentrations concentrations_from(const StateArray& xc) {
  return Concentrations{
      .S_su = xc[state::S_su],
      .S_aa = xc[state::S_aa],
      .S_fa = xc[state::S_fa],
      .S_va = xc[state::S_va],
      .S_bu = xc[state::S_bu],
      .S_pro = xc[state::S_pro],
      .S_ac = xc[state::S_ac],
      .S_h2 = xc[state::S_h2],
      .S_ch4 = xc[state::S_ch4],
      .S_IC = xc[state::S_IC],
      .S_IN = xc[state::S_IN],
      .X_xc = xc[state::X_xc],
      .X_ch = xc[state::X_ch],
      .X_pr = xc[state::X_pr],
      .X_li = xc[state::X_li],
      .X_su = xc[state::X_su],
      .X_aa = xc[state::X_aa],
      .X_fa = xc[state::X_fa],
      .X_c4 = xc[state::X_c4],
      .X_pro = xc[state::X_pro],
      .X_ac = xc[state::X_ac],
      .X_h2 = xc[state::X_h2],
      .S_H_ion = 0.0,
      .S_hco3 = xc[state::S_hco3],
      .S_nh3 = xc[state::S_nh3],
      .p_gas_h2 = 0.0,
      .p_gas_ch4 = 0.0,
      .p_gas_co2 = 0.0,
  };
}

// The concentrations a formulation's rates read at the raw states x and the
// input port u: the clamped state copy, the acid-base constants where the
// digester owns its pH, and the concentration record. The derivatives and
// their Jacobian both start here.
struct ModelPoint {
  StateArray xc;
  AcidConstants acid;  // only where the acid-base chemistry is kinetic
  Concentrations c;
};

template <FormulationTerms F, class Inputs>
ModelPoint model_point(const Parameters& p, const double* x, const Inputs& u) {
  static_assert(is_consistent(F), "not a formulation the model can evaluate");

  ModelPoint m{.xc = clamped_states(x), .acid = {}, .c = {}};
  const StateArray& xc = m.xc;
  Concentrations& c = m.c;
  c = concentrations_from(xc);

  // Acid-base chemistry: kinetic from the states, or the solver's values.
  if constexpr (kinetic_acid_base(F)) {
    m.acid = acid_constants(p, temperature_factor(p));
    c.S_H_ion = hydrogen_ion_from_states(xc.data(), m.acid.K_w);
  } else {
    c.S_H_ion = u[algebraic::S_H_ion];
    c.S_nh3 = u[algebraic::S_nh3];
    c.S_hco3 = u[algebraic::S_hco3];
  }
  if constexpr (algebraic_hydrogen(F)) c.S_h2 = u[algebraic::S_h2];

  const PartialPressures pp =
      partial_pressures(p, F.head_space == Origin::clamped_state ? xc.data() : x);
  c.p_gas_h2 = pp.p_gas_h2;
  c.p_gas_ch4 = pp.p_gas_ch4;
  c.p_gas_co2 = pp.p_gas_co2;
  return m;
}

// Fills all 42 derivatives (per day) from the raw states x, the input port u
// (influent in elements 0 to 32, solver outputs behind it) and the block
// parameters, which the caller has already read into p and v.
template <FormulationTerms F, class Inputs>
void derivatives(const Parameters& p, const Volumes& v, const double* x, const Inputs& u,
                 double* dx) {
  const ModelPoint m = model_point<F>(p, x, u);
  const StateArray& xc = m.xc;
  const Concentrations& c = m.c;
  const PartialPressures pp{
      .p_gas_h2 = c.p_gas_h2, .p_gas_ch4 = c.p_gas_ch4, .p_gas_co2 = c.p_gas_co2};

  const Kinetics k = kinetics(p, c);
  const Rates& r = k.rates;
  const double q_gas = gas_outflow(p, head_space_pressure(pp, k.gas.p_gas_h2o));

  // Liquid phase: flow through plus reaction, S_cat and S_an flow only.
  const double Q_D = u[influent::Q_D];
  const ReactionTerms reaction = reaction_terms(p, r);
  for (std::size_t i = state::S_su; i <= state::S_an; ++i) {
    const double flow = F.flow_term == FlowTerm::inverse_volume_first
                            ? (1.0 / v.V_liq) * (Q_D * (u[i] - x[i]))
                            : (u[i] - x[i]) * Q_D / v.V_liq;
    dx[i] = i < kReactiveCount ? flow + reaction[i] : flow;
  }
  if constexpr (algebraic_hydrogen(F)) dx[state::S_h2] = 0.0;

  // Ion species: driven to equilibrium here, or held while a solver owns them.
  if constexpr (kinetic_acid_base(F)) {
    const AcidBaseRates a = acid_base_rates(p, m.acid, xc.data(), c.S_H_ion);
    dx[state::S_hva] = -a.procA4;
    dx[state::S_hbu] = -a.procA5;
    dx[state::S_hpro] = -a.procA6;
    dx[state::S_hac] = -a.procA7;
    dx[state::S_hco3] = -a.procA10;
    dx[state::S_nh3] = -a.procA11;
  } else {
    for (std::size_t i = state::S_hva; i <= state::S_nh3; ++i) dx[i] = 0.0;
  }

  // Head space: transfer in from the liquid, outflow through the outlet.
  dx[state::S_gas_h2] = -xc[state::S_gas_h2] * q_gas / v.V_gas + r.procT8 * v.V_liq / v.V_gas;
  dx[state::S_gas_ch4] = -xc[state::S_gas_ch4] * q_gas / v.V_gas + r.procT9 * v.V_liq / v.V_gas;
  dx[state::S_gas_co2] = -xc[state::S_gas_co2] * q_gas / v.V_gas + r.procT10 * v.V_liq / v.V_gas;

  for (std::size_t i = state::spare_1; i <= state::spare_7; ++i) dx[i] = 0.0;
}

}  // namespace adm1::model

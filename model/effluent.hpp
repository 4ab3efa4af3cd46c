// The effluent vector, written from the raw states (no clamping), the input
// port and the parameter vector. The formulations differ only in where the
// pH and the ion species come from (elements 33 to 42) and, for the
// algebraic-hydrogen digester, in elements 7 and 51.
#pragma once

#include "model/acid_base.hpp"
#include "model/formulation.hpp"
#include "model/gas_phase.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"

namespace adm1::model {

inline constexpr double kKelvinAtZeroCelsius = 273.15;  // K

template <FormulationTerms F, class Inputs>
void write_effluent(const Parameters& p, const double* x, const Inputs& u, double* y) {
  static_assert(is_consistent(F), "not a formulation the model can evaluate");

  // Elements 0 to 32 have the influent's layout, so the effluent can feed a
  // further unit of the plant.
  for (std::size_t i = effluent::S_su; i <= effluent::S_an; ++i) y[i] = x[i];
  if constexpr (algebraic_hydrogen(F)) y[effluent::S_h2] = u[algebraic::S_h2];
  y[effluent::Q_D] = u[influent::Q_D];
  y[effluent::T_D] = p.T_op - kKelvinAtZeroCelsius;  // the digester works at T_op
  for (std::size_t i = effluent::pass_1; i <= effluent::pass_5; ++i) y[i] = u[i];

  if constexpr (kinetic_acid_base(F)) {
    y[effluent::S_H_ion] = hydrogen_ion_from_states(x, water_constant(p, temperature_factor(p)));
    y[effluent::S_hva] = x[state::S_hva];
    y[effluent::S_hbu] = x[state::S_hbu];
    y[effluent::S_hpro] = x[state::S_hpro];
    y[effluent::S_hac] = x[state::S_hac];
    y[effluent::S_hco3] = x[state::S_hco3];
    y[effluent::S_nh3] = x[state::S_nh3];
  } else {
    y[effluent::S_H_ion] = u[algebraic::S_H_ion];
    y[effluent::S_hva] = u[algebraic::S_hva];
    y[effluent::S_hbu] = u[algebraic::S_hbu];
    y[effluent::S_hpro] = u[algebraic::S_hpro];
    y[effluent::S_hac] = u[algebraic::S_hac];
    y[effluent::S_hco3] = u[algebraic::S_hco3];
    y[effluent::S_nh3] = u[algebraic::S_nh3];
  }
  y[effluent::pH] = pH_of(y[effluent::S_H_ion]);
  y[effluent::S_co2] = x[state::S_IC] - y[effluent::S_hco3];
  y[effluent::S_nh4] = x[state::S_IN] - y[effluent::S_nh3];

  y[effluent::S_gas_h2] = x[state::S_gas_h2];
  y[effluent::S_gas_ch4] = x[state::S_gas_ch4];
  y[effluent::S_gas_co2] = x[state::S_gas_co2];
  const PartialPressures pp = partial_pressures(p, x);
  const double P_gas = head_space_pressure(pp, water_vapour_pressure(p));
  y[effluent::p_gas_h2] = pp.p_gas_h2;
  y[effluent::p_gas_ch4] = pp.p_gas_ch4;
  y[effluent::p_gas_co2] = pp.p_gas_co2;
  y[effluent::P_gas] = P_gas;
  y[effluent::q_gas_norm] = normalised_gas_flow(p, gas_outflow(p, P_gas), P_gas);

  if constexpr (algebraic_hydrogen(F)) y[effluent::S_h2_in] = u[influent::S_h2];
}

}  // namespace adm1::model

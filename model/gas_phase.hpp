// The head space: partial pressures, total pressure and the gas that leaves
// through the outlet. Used by the derivatives (gas-phase balances, transfer
// rates) and by the effluent (elements 46 to 50).
#pragma once

#include "model/clamp.hpp"
#include "model/parameters.hpp"
#include "model/rates.hpp"

namespace adm1::model {

struct PartialPressures {
  double p_gas_h2;   // bar
  double p_gas_ch4;  // bar
  double p_gas_co2;  // bar
};

// From the three head-space contents at gas (states 32 to 34), raw or clamped
// as the caller chooses.
inline PartialPressures partial_pressures(const Parameters& p, const double* gas_states) {
  return PartialPressures{
      .p_gas_h2 = partial_pressure_h2(p, gas_states[state::S_gas_h2]),
      .p_gas_ch4 = partial_pressure_ch4(p, gas_states[state::S_gas_ch4]),
      .p_gas_co2 = partial_pressure_co2(p, gas_states[state::S_gas_co2]),
  };
}

// Hydrogen, methane, carbon dioxide, then water vapour, in that order.
inline double head_space_pressure(const PartialPressures& pp, double p_gas_h2o /* bar */) {
  return pp.p_gas_h2 + pp.p_gas_ch4 + pp.p_gas_co2 + p_gas_h2o;
}

// k_P (P_gas - P_atm) at head-space pressure (m3/d). The outlet only vents:
// below atmospheric pressure nothing flows back in, so a negative flow is 0.
// NaN is passed on, as by the state clamp.
inline double gas_outflow(const Parameters& p, double P_gas /* bar */) {
  return clamp_at_zero(p.k_P * (P_gas - p.P_atm));
}

// The outflow normalised to atmospheric pressure (m3/d), as the effluent
// reports it; never enters a balance.
inline double normalised_gas_flow(const Parameters& p, double q_gas, double P_gas) {
  return q_gas * P_gas / p.P_atm;
}

}  // namespace adm1::model

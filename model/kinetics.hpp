// The one routine behind every block's kinetics: temperature-corrected gas
// constants, inhibition and rates from the parameter record and the
// concentrations the caller chose. The three digesters call kinetics(); the
// hydrogen solver calls hydrogen_kinetics(), which evaluates only what moves
// dissolved hydrogen, from the same per-rate functions.
#pragma once

#include "model/inhibition.hpp"
#include "model/parameters.hpp"
#include "model/rates.hpp"
#include "model/temperature.hpp"

namespace adm1::model {

struct Kinetics {
  GasConstants gas;  // K_H_h2, K_H_ch4, K_H_co2, p_gas_h2o at T_op
  Inhibition inhibition;
  Rates rates;
};

inline Kinetics kinetics(const Parameters& p, const Concentrations& c) {
  const GasConstants gas = gas_constants(p, temperature_factor(p));
  const Inhibition inh = inhibition(p, inhibition_inputs(c));
  return Kinetics{.gas = gas, .inhibition = inh, .rates = rates(p, c, inh, gas)};
}

struct HydrogenKinetics {
  double K_H_h2;          // kmole/(m3 bar) at T_op
  Inhibition inhibition;  // I_pH_ac, I_nh3 and inhib[ac] NaN: not formed
  HydrogenRates rates;    // proc5 to proc10, proc12, procT8
};

// Reads S_su, S_aa, S_fa, S_va, S_bu, S_pro, S_h2, S_IN, X_su, X_aa, X_fa,
// X_c4, X_pro, X_h2, S_H_ion and p_gas_h2 of c; nothing else.
inline HydrogenKinetics hydrogen_kinetics(const Parameters& p, const Concentrations& c) {
  const double K_H_h2 = henry_h2(p, temperature_factor(p));
  const Inhibition inh = hydrogen_inhibition(p, c.S_H_ion, c.S_IN, c.S_h2);
  return HydrogenKinetics{
      .K_H_h2 = K_H_h2, .inhibition = inh, .rates = hydrogen_rates(p, c, inh, K_H_h2)};
}

}  // namespace adm1::model

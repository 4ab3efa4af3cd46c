// Acid-base chemistry of the fully kinetic digester: the hydrogen ions from
// the charge balance in closed form, and the rates that drive the six ion
// states towards their equilibria.
#pragma once

#include <cmath>

#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/substances.hpp"
#include "model/temperature.hpp"

namespace adm1::model {

// Net charge without hydrogen and hydroxide ions (kmole/m3). The acid ions are
// in kg COD/m3 and enter per kmole (model/substances.hpp). Subtracted in this
// order.
inline double net_charge(const double* states) {
  const double S_nh4 = states[state::S_IN] - states[state::S_nh3];
  return states[state::S_cat] + S_nh4 - states[state::S_hco3] -
         states[state::S_hac] / kCodPerKmoleAcetate -
         states[state::S_hpro] / kCodPerKmolePropionate -
         states[state::S_hbu] / kCodPerKmoleButyrate - states[state::S_hva] / kCodPerKmoleValerate -
         states[state::S_an];
}

// Positive root of S_H_ion^2 + theta S_H_ion - K_w = 0 (charge balance with
// hydroxide K_w / S_H_ion), in closed form: no iteration, no lower bound.
inline double hydrogen_ion(double theta /* kmole/m3 */, double K_w) {
  return std::sqrt(theta * theta + K_w * 4.0) * 0.5 + (-theta) * 0.5;
}

inline double hydrogen_ion_from_states(const double* states, double K_w) {
  return hydrogen_ion(net_charge(states), K_w);
}

inline double pH_of(double S_H_ion /* kmole/m3 */) { return -std::log10(S_H_ion); }

// Rates of the six acid-base pairs (per day, in the ion's unit); each ion
// state's derivative is minus its rate.
struct AcidBaseRates {
  double procA4;   // valerate
  double procA5;   // butyrate
  double procA6;   // propionate
  double procA7;   // acetate
  double procA10;  // bicarbonate
  double procA11;  // ammonia
};

// k_A (ion (K_a + S_H_ion) - K_a total): zero where the ion sits at
// K_a total / (K_a + S_H_ion).
inline double acid_base_rate(double k_A, double ion, double K_a, double S_H_ion, double total) {
  return k_A * (ion * (K_a + S_H_ion) - K_a * total);
}

inline AcidBaseRates acid_base_rates(const Parameters& p, const AcidConstants& K, const double* xc,
                                     double S_H_ion) {
  return AcidBaseRates{
      .procA4 = acid_base_rate(p.k_A_Bva, xc[state::S_hva], K.K_a_va, S_H_ion, xc[state::S_va]),
      .procA5 = acid_base_rate(p.k_A_Bbu, xc[state::S_hbu], K.K_a_bu, S_H_ion, xc[state::S_bu]),
      .procA6 = acid_base_rate(p.k_A_Bpro, xc[state::S_hpro], K.K_a_pro, S_H_ion, xc[state::S_pro]),
      .procA7 = acid_base_rate(p.k_A_Bac, xc[state::S_hac], K.K_a_ac, S_H_ion, xc[state::S_ac]),
      .procA10 = acid_base_rate(p.k_A_Bco2, xc[state::S_hco3], K.K_a_co2, S_H_ion, xc[state::S_IC]),
      .procA11 = acid_base_rate(p.k_A_BIN, xc[state::S_nh3], K.K_a_IN, S_H_ion, xc[state::S_IN]),
  };
}

}  // namespace adm1::model

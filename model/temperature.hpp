// Constants at the operating temperature, corrected from their values at the
// base temperature (van 't Hoff form). Pure functions of the parameter record.
#pragma once

#include <cmath>

#include "model/parameters.hpp"
#include "model/powers.hpp"

namespace adm1::model {

// (1/T_base - 1/T_op) / (100 R), the exponent scale of every correction but
// the water vapour pressure's.
inline double temperature_factor(const Parameters& p) {
  return (1.0 / p.T_base - 1.0 / p.T_op) / (100.0 * p.R);
}

// Henry constants and water vapour pressure: every digester needs these.
struct GasConstants {
  double K_H_h2;     // kmole/(m3·bar)
  double K_H_ch4;    // kmole/(m3·bar)
  double K_H_co2;    // kmole/(m3·bar)
  double p_gas_h2o;  // bar
};

// The water vapour pressure uses the plain difference of reciprocals, without
// the 100 R of the factor.
inline double water_vapour_pressure(const Parameters& p) {
  return p.p_gas_h2o_base * std::exp(5290.0 * (1.0 / p.T_base - 1.0 / p.T_op));
}

inline double henry_h2(const Parameters& p, double factor) {
  return p.K_H_h2_base * std::exp(-4180.0 * factor);
}

inline GasConstants gas_constants(const Parameters& p, double factor) {
  return GasConstants{
      .K_H_h2 = henry_h2(p, factor),
      .K_H_ch4 = p.K_H_ch4_base * std::exp(-14240.0 * factor),
      .K_H_co2 = p.K_H_co2_base * std::exp(-19410.0 * factor),
      .p_gas_h2o = water_vapour_pressure(p),
  };
}

// Water and acid dissociation constants (kmole/m3): the ODE digester and the
// acid-base solver own the acid-base chemistry.
struct AcidConstants {
  double K_w;
  double K_a_va;
  double K_a_bu;
  double K_a_pro;
  double K_a_ac;
  double K_a_co2;
  double K_a_IN;
};

inline double water_constant(const Parameters& p, double factor) {
  return ten_to(-p.pK_w_base) * std::exp(55900.0 * factor);
}

inline AcidConstants acid_constants(const Parameters& p, double factor) {
  return AcidConstants{
      .K_w = water_constant(p, factor),
      .K_a_va = ten_to(-p.pK_a_va_base),
      .K_a_bu = ten_to(-p.pK_a_bu_base),
      .K_a_pro = ten_to(-p.pK_a_pro_base),
      .K_a_ac = ten_to(-p.pK_a_ac_base),
      .K_a_co2 = ten_to(-p.pK_a_co2_base) * std::exp(7646.0 * factor),
      .K_a_IN = ten_to(-p.pK_a_IN_base) * std::exp(51965.0 * factor),
  };
}

}  // namespace adm1::model

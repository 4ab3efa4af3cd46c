// The charge balance of the digester liquor as a function of the
// hydrogen-ion concentration, with the six dissociated or free species that
// follow from it: the acid-base solver's residual and slope, and the
// scenario's ion equilibrium. Pure functions.
#pragma once

#include <span>

#include "model/layout.hpp"
#include "model/temperature.hpp"

namespace adm1::model::charge_balance {

// The totals of a digester's effluent that the charge balance reads, as they
// come (no clamp).
struct Totals {
  double S_va;   // kg COD/m3
  double S_bu;   // kg COD/m3
  double S_pro;  // kg COD/m3
  double S_ac;   // kg COD/m3
  double S_IC;   // kmole C/m3
  double S_IN;   // kmole N/m3
  double S_cat;  // kmole/m3
  double S_an;   // kmole/m3
};

// The totals from a digester's effluent vector; `at(i)` gives its element i,
// however the caller holds the vector (element pointers in a block, an array
// in a test).
template <typename EffluentAt>
Totals totals_from_effluent(EffluentAt at) {
  namespace eff = model::effluent;
  return {.S_va = at(eff::S_va),
          .S_bu = at(eff::S_bu),
          .S_pro = at(eff::S_pro),
          .S_ac = at(eff::S_ac),
          .S_IC = at(eff::S_IC),
          .S_IN = at(eff::S_IN),
          .S_cat = at(eff::S_cat),
          .S_an = at(eff::S_an)};
}

// Acid ions stay in kg COD/m3; the balance turns them into kmole/m3 with the
// COD of one kmole of each acid.
inline constexpr double kCodPerMoleAc = 64.0;    // kg COD/kmole acetate
inline constexpr double kCodPerMolePro = 112.0;  // kg COD/kmole propionate
inline constexpr double kCodPerMoleBu = 160.0;   // kg COD/kmole butyrate
inline constexpr double kCodPerMoleVa = 208.0;   // kg COD/kmole valerate

// K_a * total / (K_a + H): the dissociated (or, for nitrogen, free) part.
inline double dissociated(double K_a, double total, double S_H_ion) {
  return K_a * total / (K_a + S_H_ion);
}

// How fast a dissociated part falls as H rises, weighted: weight * total /
// (K_a + H)^2. The weight is K_a itself, or K_a over the acid's COD divisor.
inline double dissociation_slope(double weight, double total, double K_a, double S_H_ion) {
  const double d = K_a + S_H_ion;
  return weight * total / (d * d);
}

// Equ. Writes the six species of the iterate into states S_hva..S_nh3 (so
// after an update they belong to the iterate before the final step), then
// returns the charge balance (kmole/m3), accumulated cations first, anions
// last, in a fixed order.
inline double Equ(const model::AcidConstants& K, const Totals& t, std::span<double> x) {
  namespace ab = model::acid_base;
  const double H = x[ab::S_H_ion];  // kmole/m3
  x[ab::S_hva] = dissociated(K.K_a_va, t.S_va, H);
  x[ab::S_hbu] = dissociated(K.K_a_bu, t.S_bu, H);
  x[ab::S_hpro] = dissociated(K.K_a_pro, t.S_pro, H);
  x[ab::S_hac] = dissociated(K.K_a_ac, t.S_ac, H);
  x[ab::S_hco3] = dissociated(K.K_a_co2, t.S_IC, H);
  x[ab::S_nh3] = dissociated(K.K_a_IN, t.S_IN, H);
  // S_IN - S_nh3 is the ammonium ion; K_w / H the hydroxide ion.
  return t.S_cat + (t.S_IN - x[ab::S_nh3]) + H - x[ab::S_hco3] - x[ab::S_hac] / kCodPerMoleAc -
         x[ab::S_hpro] / kCodPerMolePro - x[ab::S_hbu] / kCodPerMoleBu -
         x[ab::S_hva] / kCodPerMoleVa - K.K_w / H - t.S_an;
}

// gradEqu: the exact derivative of Equ by S_H_ion. Every term is
// non-negative for non-negative totals, so the slope is at least 1.
inline double gradEqu(const model::AcidConstants& K, const Totals& t, std::span<const double> x) {
  const double H = x[model::acid_base::S_H_ion];  // kmole/m3
  return 1.0 + dissociation_slope(K.K_a_IN, t.S_IN, K.K_a_IN, H) +
         dissociation_slope(K.K_a_co2, t.S_IC, K.K_a_co2, H) +
         dissociation_slope(K.K_a_ac / kCodPerMoleAc, t.S_ac, K.K_a_ac, H) +
         dissociation_slope(K.K_a_pro / kCodPerMolePro, t.S_pro, K.K_a_pro, H) +
         dissociation_slope(K.K_a_bu / kCodPerMoleBu, t.S_bu, K.K_a_bu, H) +
         dissociation_slope(K.K_a_va / kCodPerMoleVa, t.S_va, K.K_a_va, H) + K.K_w / (H * H);
}

}  // namespace adm1::model::charge_balance

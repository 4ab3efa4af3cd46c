// The hydrogen solver's residual and slope: the steady balance of dissolved
// hydrogen (kg COD/(m3 d)) as a function of S_h2, over a digester's effluent.
// The rates come from the model core's hydrogen kinetics, the very functions
// the digesters use; only the exact slope is written out here.
#pragma once

#include <limits>
#include <span>

#include "model/inhibition.hpp"
#include "model/kinetics.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/rates.hpp"

namespace adm1::solvers::hydrogen_solver {

// Everything the balance reads besides the iterate. The concentrations come
// from the effluent as they are (no clamp); c.S_h2 is replaced by the iterate
// in every evaluation.
struct Inputs {
  model::Concentrations c;
  double Q_D;      // m3/d, flow through the digester
  double S_h2_in;  // kg COD/m3, influent hydrogen
  double V_liq;    // m3
};

// The inputs from a digester's effluent vector; `at(i)` gives its element i,
// however the caller holds the vector. The hydrogen kinetics read none of the
// other concentrations; they are NaN so that a stray use would show.
template <typename EffluentAt>
Inputs inputs_from_effluent(const model::Parameters& p, EffluentAt at, double V_liq /* m3 */) {
  namespace eff = model::effluent;
  constexpr double kUnused = std::numeric_limits<double>::quiet_NaN();
  return {.c = {.S_su = at(eff::S_su),
                .S_aa = at(eff::S_aa),
                .S_fa = at(eff::S_fa),
                .S_va = at(eff::S_va),
                .S_bu = at(eff::S_bu),
                .S_pro = at(eff::S_pro),
                .S_ac = kUnused,
                .S_h2 = kUnused,  // the iterate, set in every evaluation
                .S_ch4 = kUnused,
                .S_IC = kUnused,
                .S_IN = at(eff::S_IN),
                .X_xc = kUnused,
                .X_ch = kUnused,
                .X_pr = kUnused,
                .X_li = kUnused,
                .X_su = at(eff::X_su),
                .X_aa = at(eff::X_aa),
                .X_fa = at(eff::X_fa),
                .X_c4 = at(eff::X_c4),
                .X_pro = at(eff::X_pro),
                .X_ac = kUnused,
                .X_h2 = at(eff::X_h2),
                .S_H_ion = at(eff::S_H_ion),
                .S_hco3 = kUnused,
                .S_nh3 = kUnused,
                .p_gas_h2 = model::partial_pressure_h2(p, at(eff::S_gas_h2)),
                .p_gas_ch4 = kUnused,
                .p_gas_co2 = kUnused},
          .Q_D = at(eff::Q_D),
          .S_h2_in = at(eff::S_h2_in),
          .V_liq = V_liq};
}

// Equ: inflow less outflow at the iterate, plus the hydrogen that the uptake
// processes release, less hydrogen uptake and transfer to the head space.
inline double Equ(const model::Parameters& p, const Inputs& in, std::span<double> x) {
  const double S = x[model::hydrogen::S_h2];  // kg COD/m3
  model::Concentrations c = in.c;
  c.S_h2 = S;
  const model::HydrogenKinetics k = model::hydrogen_kinetics(p, c);
  return (1.0 / in.V_liq) * in.Q_D * (in.S_h2_in - S) + model::hydrogen_reaction(p, k.rates);
}

// gradEqu: the exact derivative of Equ by S_h2, summed term by term: flow,
// the hydrogen inhibition of LCFA, valerate, butyrate and propionate uptake,
// the two parts of hydrogen uptake, transfer. Sugar and amino-acid uptake do
// not depend on S_h2.
inline double gradEqu(const model::Parameters& p, const Inputs& in, std::span<const double> x) {
  const double S = x[model::hydrogen::S_h2];  // kg COD/m3
  const model::Concentrations& c = in.c;
  const model::Inhibition i = model::hydrogen_inhibition(p, c.S_H_ion, c.S_IN, S);
  const double I_pH_aa = i.I_pH_aa;
  const double I_pH_h2 = i.I_pH_h2;
  const double I_IN_lim = i.I_IN_lim;
  const auto square = [](double v) { return v * v; };
  const double c4_sum = (c.S_va + c.S_bu) + model::eps;

  const double flow = -in.Q_D / in.V_liq;
  const double fa = -(1.0 - p.Y_fa) * 0.3 * p.k_m_fa * c.S_fa / (p.K_S_fa + c.S_fa) * c.X_fa *
                    I_pH_aa * I_IN_lim / (square(S / p.K_Ih2_fa + 1.0) * p.K_Ih2_fa);
  const double va = -(1.0 - p.Y_c4) * 0.15 * p.k_m_c4 * square(c.S_va) / (p.K_S_c4 + c.S_va) *
                    c.X_c4 / c4_sum * I_pH_aa * I_IN_lim /
                    (square(S / p.K_Ih2_c4 + 1.0) * p.K_Ih2_c4);
  const double bu = -(1.0 - p.Y_c4) * 0.2 * p.k_m_c4 * square(c.S_bu) / (p.K_S_c4 + c.S_bu) *
                    c.X_c4 / c4_sum * I_pH_aa * I_IN_lim /
                    (square(S / p.K_Ih2_c4 + 1.0) * p.K_Ih2_c4);
  const double pro = -(1.0 - p.Y_pro) * 0.43 * p.k_m_pro * c.S_pro / (p.K_S_pro + c.S_pro) *
                     c.X_pro * I_pH_aa * I_IN_lim / (square(S / p.K_Ih2_pro + 1.0) * p.K_Ih2_pro);
  const double h2_monod = -p.k_m_h2 / (p.K_S_h2 + S) * c.X_h2 * I_pH_h2 * I_IN_lim;
  const double h2_saturation = p.k_m_h2 * S / square(p.K_S_h2 + S) * c.X_h2 * I_pH_h2 * I_IN_lim;
  const double transfer = -p.kLa;
  return flow + fa + va + bu + pro + h2_monod + h2_saturation + transfer;
}

}  // namespace adm1::solvers::hydrogen_solver

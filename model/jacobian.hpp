// The exact Jacobian d(derivatives)/d(states) of derivatives<F>, inputs held,
// derived by hand term by term beside the rates it differentiates. It follows
// the model where it is not smooth: a clamped copy of a negative state has
// slope 0, the gas outlet has slope 0 at and below atmospheric pressure, and
// the ODE digester's hydrogen ions enter through the charge balance.
//
// Every rate is differentiated with respect to the states it reads; the
// reaction terms, linear in the rates, follow as the stoichiometric matrix
// times those gradients (its columns are reaction_terms of unit rates, to
// the last bit, which a test holds it to). The hydrogen ions of the charge
// balance are one extra column, folded into the nine states of the charge
// balance at the end.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "model/acid_base.hpp"
#include "model/derivatives.hpp"
#include "model/formulation.hpp"
#include "model/gas_phase.hpp"
#include "model/inhibition.hpp"
#include "model/jacobian_matrix.hpp"
#include "model/kinetics.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/powers.hpp"
#include "model/rates.hpp"
#include "model/stoichiometric_matrix.hpp"
#include "model/stoichiometry.hpp"
#include "model/volumes.hpp"

namespace adm1::model {

namespace jacobian_detail {

// Slope of clamp_at_zero: 0 below zero, 1 from zero up (NaN passes as 1, as
// the value passes unchanged).
inline double clamp_slope(double value) { return value < 0.0 ? 0.0 : 1.0; }

// d/dS of k_m S / (K_S + S).
inline double monod_slope(double k_m, double S, double K_S) {
  const double d = K_S + S;
  return k_m * K_S / (d * d);
}

// d/dS_H of pHLim^n / (S_H^n + pHLim^n), given ln S_H as well.
inline double ph_inhibition_slope(const PhHill& hill, double S_H_ion, double ln_S_H_ion) {
  const double hn = power_from_log(ln_S_H_ion, hill.n);
  const double d = hn + hill.pHLim_n;
  return -hill.n * (hn / S_H_ion) * hill.pHLim_n / (d * d);
}

// d/dS_IN of 1 / (K_S_IN / S_IN + 1) = S_IN / (K_S_IN + S_IN), finite at 0.
inline double nitrogen_limitation_slope(double K_S_IN, double S_IN) {
  const double d = K_S_IN + S_IN;
  return K_S_IN / (d * d);
}

// d/dS of 1 / (S / K_I + 1), given the factor I itself.
inline double non_competitive_slope(double I, double K_I) { return -I * I / K_I; }

// Where each concentration of the record comes from in formulation F, as a
// gradient over the Jacobian's columns.
template <FormulationTerms F>
struct FieldGradients {
  Gradient S_H_ion, S_nh3, S_hco3, S_h2;
  Gradient p_gas_h2, p_gas_ch4, p_gas_co2;
};

inline Gradient state_gradient(const double* x, std::size_t i, double scale = 1.0) {
  Gradient g;
  g.add(i, clamp_slope(x[i]) * scale);
  return g;
}

template <FormulationTerms F>
FieldGradients<F> field_gradients(const Parameters& p, const double* x) {
  FieldGradients<F> f;
  if constexpr (kinetic_acid_base(F)) {
    f.S_H_ion.add(kIonColumn, 1.0);
    f.S_nh3 = state_gradient(x, state::S_nh3);
    f.S_hco3 = state_gradient(x, state::S_hco3);
  }
  if constexpr (!algebraic_hydrogen(F)) f.S_h2 = state_gradient(x, state::S_h2);
  // Partial pressures are linear in the contents: their slope is the value
  // at a content of 1.
  const PartialPressures slope{.p_gas_h2 = partial_pressure_h2(p, 1.0),
                               .p_gas_ch4 = partial_pressure_ch4(p, 1.0),
                               .p_gas_co2 = partial_pressure_co2(p, 1.0)};
  const auto gas = [&](std::size_t i, double s) {
    if constexpr (F.head_space == Origin::clamped_state) return state_gradient(x, i, s);
    Gradient g;
    g.add(i, s);
    return g;
  };
  f.p_gas_h2 = gas(state::S_gas_h2, slope.p_gas_h2);
  f.p_gas_ch4 = gas(state::S_gas_ch4, slope.p_gas_ch4);
  f.p_gas_co2 = gas(state::S_gas_co2, slope.p_gas_co2);
  return f;
}

// Gradients of the six inhibition products.
template <FormulationTerms F>
std::array<Gradient, uptake::kCount> inhibition_gradients(const Parameters& p, const PhHills& hills,
                                                          const Concentrations& c,
                                                          const Inhibition& i, const double* x,
                                                          const FieldGradients<F>& f) {
  const Gradient S_IN = state_gradient(x, state::S_IN);
  const double dI_IN = nitrogen_limitation_slope(p.K_S_IN, c.S_IN);
  double dI_pH_aa = 0.0, dI_pH_ac = 0.0, dI_pH_h2 = 0.0;
  if constexpr (kinetic_acid_base(F)) {
    const double ln_S_H_ion = std::log(c.S_H_ion);
    dI_pH_aa = ph_inhibition_slope(hills.aa, c.S_H_ion, ln_S_H_ion);
    dI_pH_ac = ph_inhibition_slope(hills.ac, c.S_H_ion, ln_S_H_ion);
    dI_pH_h2 = ph_inhibition_slope(hills.h2, c.S_H_ion, ln_S_H_ion);
  }
  std::array<Gradient, uptake::kCount> g;
  Gradient& su_aa = g[uptake::su_aa];
  su_aa.add(f.S_H_ion, i.I_IN_lim * dI_pH_aa);
  su_aa.add(S_IN, i.I_pH_aa * dI_IN);
  const double inh_su_aa = i.inhib[uptake::su_aa];
  const auto times_h2_factor = [&](double I_h2, double K_I) {
    Gradient r;
    r.add(su_aa, I_h2);
    r.add(f.S_h2, inh_su_aa * non_competitive_slope(I_h2, K_I));
    return r;
  };
  g[uptake::fa] = times_h2_factor(i.I_h2_fa, p.K_Ih2_fa);
  g[uptake::c4] = times_h2_factor(i.I_h2_c4, p.K_Ih2_c4);
  g[uptake::pro] = times_h2_factor(i.I_h2_pro, p.K_Ih2_pro);
  Gradient& ac = g[uptake::ac];
  ac.add(f.S_H_ion, i.I_IN_lim * i.I_nh3 * dI_pH_ac);
  ac.add(S_IN, i.I_pH_ac * i.I_nh3 * dI_IN);
  ac.add(f.S_nh3, i.I_pH_ac * i.I_IN_lim * non_competitive_slope(i.I_nh3, p.K_I_nh3));
  Gradient& h2 = g[uptake::h2];
  h2.add(f.S_H_ion, i.I_IN_lim * dI_pH_h2);
  h2.add(S_IN, i.I_pH_h2 * dI_IN);
  return g;
}

// The gradients of all 22 rates, in the order of the Rates record.
template <FormulationTerms F>
std::array<Gradient, kRateCount> rate_gradients(const Parameters& p, const PhHills& hills,
                                                const GasConstants& gas, const Inhibition& i,
                                                const Concentrations& c,
                                                const double* x, const FieldGradients<F>& f) {
  const std::array<Gradient, uptake::kCount> inh = inhibition_gradients<F>(p, hills, c, i, x, f);
  std::array<Gradient, kRateCount> g;
  const auto first_order = [&](RateIndex r, double k_rate, std::size_t X) {
    g[r] = state_gradient(x, X, k_rate);
  };
  first_order(rate_index::proc1, p.k_dis, state::X_xc);
  first_order(rate_index::proc2, p.k_hyd_ch, state::X_ch);
  first_order(rate_index::proc3, p.k_hyd_pr, state::X_pr);
  first_order(rate_index::proc4, p.k_hyd_li, state::X_li);

  // monod(S) X inhib: each factor in turn.
  const auto uptake_rate = [&](RateIndex r, double k_m, double K_S, std::size_t S, double S_value,
                               std::size_t X, uptake::Index u) {
    const double m = rate::monod(k_m, S_value, K_S);
    const double X_value = clamp_at_zero(x[X]);
    const double inhib = i.inhib[u];
    g[r].add(state_gradient(x, S), monod_slope(k_m, S_value, K_S) * X_value * inhib);
    g[r].add(state_gradient(x, X), m * inhib);
    g[r].add(inh[u], m * X_value);
  };
  uptake_rate(rate_index::proc5, p.k_m_su, p.K_S_su, state::S_su, c.S_su, state::X_su,
              uptake::su_aa);
  uptake_rate(rate_index::proc6, p.k_m_aa, p.K_S_aa, state::S_aa, c.S_aa, state::X_aa,
              uptake::su_aa);
  uptake_rate(rate_index::proc7, p.k_m_fa, p.K_S_fa, state::S_fa, c.S_fa, state::X_fa, uptake::fa);
  uptake_rate(rate_index::proc10, p.k_m_pro, p.K_S_pro, state::S_pro, c.S_pro, state::X_pro,
              uptake::pro);
  uptake_rate(rate_index::proc11, p.k_m_ac, p.K_S_ac, state::S_ac, c.S_ac, state::X_ac, uptake::ac);

  // Valerate and butyrate: monod(S) X S / D inhib with D = (S_va + S_bu) + eps
  // shared, so each rate moves with both substrates.
  const double D = (c.S_va + c.S_bu) + eps;
  const auto c4_rate = [&](RateIndex r, std::size_t S, double S_value, std::size_t other,
                           double other_value) {
    const double m = rate::monod(p.k_m_c4, S_value, p.K_S_c4);
    const double share = S_value / D;
    const double inhib = i.inhib[uptake::c4];
    const double X_value = c.X_c4;
    const double d_share_own = (other_value + eps) / (D * D);
    const double d_share_other = -S_value / (D * D);
    g[r].add(
        state_gradient(x, S),
        X_value * inhib * (monod_slope(p.k_m_c4, S_value, p.K_S_c4) * share + m * d_share_own));
    g[r].add(state_gradient(x, other), m * X_value * inhib * d_share_other);
    g[r].add(state_gradient(x, state::X_c4), m * share * inhib);
    g[r].add(inh[uptake::c4], m * X_value * share);
  };
  c4_rate(rate_index::proc8, state::S_va, c.S_va, state::S_bu, c.S_bu);
  c4_rate(rate_index::proc9, state::S_bu, c.S_bu, state::S_va, c.S_va);

  // Hydrogen uptake reads S_h2 wherever the formulation takes it from.
  {
    const double m = rate::monod(p.k_m_h2, c.S_h2, p.K_S_h2);
    const double inhib = i.inhib[uptake::h2];
    Gradient& r = g[rate_index::proc12];
    r.add(f.S_h2, monod_slope(p.k_m_h2, c.S_h2, p.K_S_h2) * c.X_h2 * inhib);
    r.add(state_gradient(x, state::X_h2), m * inhib);
    r.add(inh[uptake::h2], m * c.X_h2);
  }

  first_order(rate_index::proc13, p.k_dec_Xsu, state::X_su);
  first_order(rate_index::proc14, p.k_dec_Xaa, state::X_aa);
  first_order(rate_index::proc15, p.k_dec_Xfa, state::X_fa);
  first_order(rate_index::proc16, p.k_dec_Xc4, state::X_c4);
  first_order(rate_index::proc17, p.k_dec_Xpro, state::X_pro);
  first_order(rate_index::proc18, p.k_dec_Xac, state::X_ac);
  first_order(rate_index::proc19, p.k_dec_Xh2, state::X_h2);

  // Transfer: kLa (S - K_H p), with S_co2 = S_IC - S_hco3 for carbon dioxide.
  Gradient& T8 = g[rate_index::procT8];
  T8.add(f.S_h2, p.kLa);
  T8.add(f.p_gas_h2, -p.kLa * (gas.K_H_h2 * 16.0));
  Gradient& T9 = g[rate_index::procT9];
  T9.add(state_gradient(x, state::S_ch4), p.kLa);
  T9.add(f.p_gas_ch4, -p.kLa * (gas.K_H_ch4 * 64.0));
  Gradient& T10 = g[rate_index::procT10];
  T10.add(state_gradient(x, state::S_IC), p.kLa);
  T10.add(f.S_hco3, -p.kLa);
  T10.add(f.p_gas_co2, -p.kLa * gas.K_H_co2);
  return g;
}

// The charge balance's hydrogen ions: d S_H_ion / d theta = -S_H_ion / sqrt(theta^2 + 4 K_w),
// and theta's slope in each of its nine states (clamped).
inline void fold_ion_column(const double* x, const double* xc, double S_H_ion, double K_w,
                            DenseJacobian& J) {
  const double theta = net_charge(xc);
  const double dH = -S_H_ion / std::sqrt(theta * theta + K_w * 4.0);
  struct Term {
    std::size_t state;
    double dtheta;
  };
  constexpr Term kTerms[] = {
      {state::S_cat, 1.0},          {state::S_IN, 1.0},           {state::S_nh3, -1.0},
      {state::S_hco3, -1.0},        {state::S_hac, -1.0 / 64.0},  {state::S_hpro, -1.0 / 112.0},
      {state::S_hbu, -1.0 / 160.0}, {state::S_hva, -1.0 / 208.0}, {state::S_an, -1.0},
  };
  for (const Term& t : kTerms)
    J.fold_column(kIonColumn, t.state, dH * t.dtheta * clamp_slope(x[t.state]));
}

}  // namespace jacobian_detail

// The Jacobian of derivatives<F> at (x, u) into J, which it clears first.
// Every term is stored whatever its value, so J's structure is the same at
// every call; that structure is jacobian_pattern<F>().
template <FormulationTerms F, class Inputs>
void jacobian(const Parameters& p, const Volumes& v, const double* x, const Inputs& u,
              DenseJacobian& J) {
  namespace jd = jacobian_detail;
  J.clear();
  const ModelPoint m = model_point<F>(p, x, u);
  const Concentrations& c = m.c;
  // The factors of kinetics(p, c), with the pH curves kept for their slopes;
  // the gradients need no rate itself.
  const PhHills hills = ph_hills(p);
  const GasConstants gas = gas_constants(p, temperature_factor(p));
  const Inhibition inh = inhibition(p, hills, inhibition_inputs(c));
  const jd::FieldGradients<F> f = jd::field_gradients<F>(p, x);

  // Flow through the liquid phase: raw states, no clamp.
  const double flow = -(u[influent::Q_D] / v.V_liq);
  for (std::size_t i = state::S_su; i <= state::S_an; ++i) J.add(i, i, flow);

  // Reactions: the stoichiometry applied to each rate's gradient.
  const std::array<Gradient, kRateCount> g = jd::rate_gradients<F>(p, hills, gas, inh, c, x, f);
  const Stoichiometry N = stoichiometry(p);
  for (std::size_t r = 0; r < kRateCount; ++r) J.add_rate(N, r, g[r]);

  // Ion species, driven to equilibrium: -k_A (ion (K_a + S_H) - K_a total).
  if constexpr (kinetic_acid_base(F)) {
    const auto pair = [&](std::size_t ion, std::size_t total, double k_A, double K_a) {
      J.add(ion, ion, -k_A * (K_a + c.S_H_ion) * jd::clamp_slope(x[ion]));
      J.add(ion, kIonColumn, -k_A * m.xc[ion]);
      J.add(ion, total, k_A * K_a * jd::clamp_slope(x[total]));
    };
    pair(state::S_hva, state::S_va, p.k_A_Bva, m.acid.K_a_va);
    pair(state::S_hbu, state::S_bu, p.k_A_Bbu, m.acid.K_a_bu);
    pair(state::S_hpro, state::S_pro, p.k_A_Bpro, m.acid.K_a_pro);
    pair(state::S_hac, state::S_ac, p.k_A_Bac, m.acid.K_a_ac);
    pair(state::S_hco3, state::S_IC, p.k_A_Bco2, m.acid.K_a_co2);
    pair(state::S_nh3, state::S_IN, p.k_A_BIN, m.acid.K_a_IN);
  }

  // Head space: -S_gas q_gas / V_gas + transfer V_liq / V_gas, with q_gas
  // = clamp(k_P (P_gas - P_atm)) over the three partial pressures.
  const PartialPressures pp{
      .p_gas_h2 = c.p_gas_h2, .p_gas_ch4 = c.p_gas_ch4, .p_gas_co2 = c.p_gas_co2};
  const double P_gas = head_space_pressure(pp, gas.p_gas_h2o);
  const double q_gas = gas_outflow(p, P_gas);
  Gradient q;
  const double q_slope = jd::clamp_slope(p.k_P * (P_gas - p.P_atm)) * p.k_P;
  q.add(f.p_gas_h2, q_slope);
  q.add(f.p_gas_ch4, q_slope);
  q.add(f.p_gas_co2, q_slope);
  const auto gas_row = [&](std::size_t content, std::size_t transfer) {
    J.add(content, content, -jd::clamp_slope(x[content]) * q_gas / v.V_gas);
    J.add(content, q, -m.xc[content] / v.V_gas);
    J.add(content, g[transfer], v.V_liq / v.V_gas);
  };
  gas_row(state::S_gas_h2, rate_index::procT8);
  gas_row(state::S_gas_ch4, rate_index::procT9);
  gas_row(state::S_gas_co2, rate_index::procT10);

  if constexpr (kinetic_acid_base(F)) {
    jd::fold_ion_column(x, m.xc.data(), c.S_H_ion, m.acid.K_w, J);
  }
  // The hydrogen solver owns S_h2: its derivative is held at 0.
  if constexpr (algebraic_hydrogen(F)) J.clear_row(state::S_h2);
}

// The structure of jacobian<F>: every entry it may store, the diagonal
// included, whatever the states, inputs and parameters.
template <FormulationTerms F>
JacobianPattern jacobian_pattern() {
  const Parameters p = generic_parameters();
  const Volumes v{.V_liq = 1.0, .V_gas = 1.0};
  std::array<double, state::kCount> x{};
  x.fill(1.0);
  std::array<double, kPhH2InputWidth> u{};
  u.fill(1.0);
  DenseJacobian J;
  jacobian<F>(p, v, x.data(), u.data(), J);
  return J.pattern();
}

}  // namespace adm1::model

// Biochemical process rates proc1 to proc19 and liquid-gas transfer rates
// procT8 to procT10, one small function per rate so that the digesters' full
// set and the hydrogen solver's subset are the same formulas. Pure functions.
#pragma once

#include "model/inhibition.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"

namespace adm1::model {

// Keeps the valerate and butyrate shares defined when both are 0.
inline constexpr double eps = 0.000001;  // kg COD/m3

// Kilograms of COD per kmole of hydrogen and of methane, as the reciprocals
// (exact in binary) that turn gas contents into partial pressures.
inline constexpr double kInvCodPerMoleH2 = 0.0625;     // 1/16 kmole/kg COD
inline constexpr double kInvCodPerMoleCh4 = 0.015625;  // 1/64 kmole/kg COD

// The concentrations the rates and the inhibition factors read. Each block
// fills it from wherever its values live (clamped states, solver outputs on
// the input port, an effluent vector, a Newton iterate).
struct Concentrations {
  double S_su;       // kg COD/m3
  double S_aa;       // kg COD/m3
  double S_fa;       // kg COD/m3
  double S_va;       // kg COD/m3
  double S_bu;       // kg COD/m3
  double S_pro;      // kg COD/m3
  double S_ac;       // kg COD/m3
  double S_h2;       // kg COD/m3
  double S_ch4;      // kg COD/m3
  double S_IC;       // kmole C/m3
  double S_IN;       // kmole N/m3
  double X_xc;       // kg COD/m3
  double X_ch;       // kg COD/m3
  double X_pr;       // kg COD/m3
  double X_li;       // kg COD/m3
  double X_su;       // kg COD/m3
  double X_aa;       // kg COD/m3
  double X_fa;       // kg COD/m3
  double X_c4;       // kg COD/m3
  double X_pro;      // kg COD/m3
  double X_ac;       // kg COD/m3
  double X_h2;       // kg COD/m3
  double S_H_ion;    // kmole/m3, for the pH factors
  double S_hco3;     // kmole C/m3, for S_co2 = S_IC - S_hco3
  double S_nh3;      // kmole N/m3, for I_nh3
  double p_gas_h2;   // bar
  double p_gas_ch4;  // bar
  double p_gas_co2;  // bar
};

inline InhibitionInputs inhibition_inputs(const Concentrations& c) {
  return InhibitionInputs{.S_H_ion = c.S_H_ion, .S_IN = c.S_IN, .S_h2 = c.S_h2, .S_nh3 = c.S_nh3};
}

// Partial pressures from head-space contents (bar): S_gas * R * T_op / 16 for
// hydrogen, / 64 for methane, plain for carbon dioxide.
inline double partial_pressure_h2(const Parameters& p, double S_gas_h2 /* kg COD/m3 */) {
  return S_gas_h2 * p.R * p.T_op * kInvCodPerMoleH2;
}
inline double partial_pressure_ch4(const Parameters& p, double S_gas_ch4 /* kg COD/m3 */) {
  return S_gas_ch4 * p.R * p.T_op * kInvCodPerMoleCh4;
}
inline double partial_pressure_co2(const Parameters& p, double S_gas_co2 /* kmole C/m3 */) {
  return S_gas_co2 * p.R * p.T_op;
}

namespace rate {

// k_m * S / (K_S + S): the saturating part of every uptake.
inline double monod(double k_m, double S, double K_S) { return k_m * S / (K_S + S); }

// Disintegration and hydrolysis, first order (kg COD/(m3 d)).
inline double proc1(const Parameters& p, const Concentrations& c) { return p.k_dis * c.X_xc; }
inline double proc2(const Parameters& p, const Concentrations& c) { return p.k_hyd_ch * c.X_ch; }
inline double proc3(const Parameters& p, const Concentrations& c) { return p.k_hyd_pr * c.X_pr; }
inline double proc4(const Parameters& p, const Concentrations& c) { return p.k_hyd_li * c.X_li; }

// Uptake (kg COD/(m3 d)), each with its inhibition product.
inline double proc5(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_su, c.S_su, p.K_S_su) * c.X_su * i.inhib[uptake::su_aa];
}
inline double proc6(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_aa, c.S_aa, p.K_S_aa) * c.X_aa * i.inhib[uptake::su_aa];
}
inline double proc7(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_fa, c.S_fa, p.K_S_fa) * c.X_fa * i.inhib[uptake::fa];
}
// One c4 group takes up valerate and butyrate; each rate is weighted by its
// substrate's share of (S_va + S_bu) + eps, the same denominator for both.
inline double proc8(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_c4, c.S_va, p.K_S_c4) * c.X_c4 * c.S_va / ((c.S_va + c.S_bu) + eps) *
         i.inhib[uptake::c4];
}
inline double proc9(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_c4, c.S_bu, p.K_S_c4) * c.X_c4 * c.S_bu / ((c.S_va + c.S_bu) + eps) *
         i.inhib[uptake::c4];
}
inline double proc10(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_pro, c.S_pro, p.K_S_pro) * c.X_pro * i.inhib[uptake::pro];
}
inline double proc11(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_ac, c.S_ac, p.K_S_ac) * c.X_ac * i.inhib[uptake::ac];
}
inline double proc12(const Parameters& p, const Concentrations& c, const Inhibition& i) {
  return monod(p.k_m_h2, c.S_h2, p.K_S_h2) * c.X_h2 * i.inhib[uptake::h2];
}

// Decay, first order; all of it returns to X_xc.
inline double proc13(const Parameters& p, const Concentrations& c) { return p.k_dec_Xsu * c.X_su; }
inline double proc14(const Parameters& p, const Concentrations& c) { return p.k_dec_Xaa * c.X_aa; }
inline double proc15(const Parameters& p, const Concentrations& c) { return p.k_dec_Xfa * c.X_fa; }
inline double proc16(const Parameters& p, const Concentrations& c) { return p.k_dec_Xc4 * c.X_c4; }
inline double proc17(const Parameters& p, const Concentrations& c) {
  return p.k_dec_Xpro * c.X_pro;
}
inline double proc18(const Parameters& p, const Concentrations& c) { return p.k_dec_Xac * c.X_ac; }
inline double proc19(const Parameters& p, const Concentrations& c) { return p.k_dec_Xh2 * c.X_h2; }

// Transfer from liquid to head space; negative when the head space is richer
// than equilibrium. One kLa for all three gases.
inline double procT8(const Parameters& p, const Concentrations& c, double K_H_h2) {
  return p.kLa * (c.S_h2 - (K_H_h2 * 16.0) * c.p_gas_h2);  // kg COD/(m3 d)
}
inline double procT9(const Parameters& p, const Concentrations& c, double K_H_ch4) {
  return p.kLa * (c.S_ch4 - (K_H_ch4 * 64.0) * c.p_gas_ch4);  // kg COD/(m3 d)
}
inline double procT10(const Parameters& p, const Concentrations& c, double K_H_co2) {
  const double S_co2 = c.S_IC - c.S_hco3;          // no clamp: S_hco3 > S_IC gives a negative S_co2
  return p.kLa * (S_co2 - K_H_co2 * c.p_gas_co2);  // kmole C/(m3 d)
}

}  // namespace rate

// Every rate of one evaluation.
struct Rates {
  double proc1, proc2, proc3, proc4;
  double proc5, proc6, proc7, proc8, proc9, proc10, proc11, proc12;
  double proc13, proc14, proc15, proc16, proc17, proc18, proc19;
  double procT8, procT9, procT10;
};

// The rates that produce or consume dissolved hydrogen.
struct HydrogenRates {
  double proc5, proc6, proc7, proc8, proc9, proc10, proc12;
  double procT8;
};

inline Rates rates(const Parameters& p, const Concentrations& c, const Inhibition& i,
                   const GasConstants& gas) {
  return Rates{
      .proc1 = rate::proc1(p, c),
      .proc2 = rate::proc2(p, c),
      .proc3 = rate::proc3(p, c),
      .proc4 = rate::proc4(p, c),
      .proc5 = rate::proc5(p, c, i),
      .proc6 = rate::proc6(p, c, i),
      .proc7 = rate::proc7(p, c, i),
      .proc8 = rate::proc8(p, c, i),
      .proc9 = rate::proc9(p, c, i),
      .proc10 = rate::proc10(p, c, i),
      .proc11 = rate::proc11(p, c, i),
      .proc12 = rate::proc12(p, c, i),
      .proc13 = rate::proc13(p, c),
      .proc14 = rate::proc14(p, c),
      .proc15 = rate::proc15(p, c),
      .proc16 = rate::proc16(p, c),
      .proc17 = rate::proc17(p, c),
      .proc18 = rate::proc18(p, c),
      .proc19 = rate::proc19(p, c),
      .procT8 = rate::procT8(p, c, gas.K_H_h2),
      .procT9 = rate::procT9(p, c, gas.K_H_ch4),
      .procT10 = rate::procT10(p, c, gas.K_H_co2),
  };
}

// Only the hydrogen subset; reads nothing of inhib[ac], S_ac, X_ac, S_ch4,
// S_IC, S_hco3, S_nh3, p_gas_ch4 or p_gas_co2.
inline HydrogenRates hydrogen_rates(const Parameters& p, const Concentrations& c,
                                    const Inhibition& i, double K_H_h2) {
  return HydrogenRates{
      .proc5 = rate::proc5(p, c, i),
      .proc6 = rate::proc6(p, c, i),
      .proc7 = rate::proc7(p, c, i),
      .proc8 = rate::proc8(p, c, i),
      .proc9 = rate::proc9(p, c, i),
      .proc10 = rate::proc10(p, c, i),
      .proc12 = rate::proc12(p, c, i),
      .procT8 = rate::procT8(p, c, K_H_h2),
  };
}

constexpr HydrogenRates hydrogen_subset(const Rates& r) {
  return HydrogenRates{.proc5 = r.proc5,
                       .proc6 = r.proc6,
                       .proc7 = r.proc7,
                       .proc8 = r.proc8,
                       .proc9 = r.proc9,
                       .proc10 = r.proc10,
                       .proc12 = r.proc12,
                       .procT8 = r.procT8};
}

// Reaction term of the dissolved-hydrogen balance (kg COD/(m3 d)): production
// by the acidogens and acetogens, less hydrogen uptake and transfer to the
// head space. The digesters' S_h2 derivative and the hydrogen solver's
// residual both use it.
constexpr double hydrogen_reaction(const Parameters& p, const HydrogenRates& r) {
  return (1.0 - p.Y_su) * p.f_h2_su * r.proc5 + (1.0 - p.Y_aa) * p.f_h2_aa * r.proc6 +
         (1.0 - p.Y_fa) * 0.3 * r.proc7 + (1.0 - p.Y_c4) * 0.15 * r.proc8 +
         (1.0 - p.Y_c4) * 0.2 * r.proc9 + (1.0 - p.Y_pro) * 0.43 * r.proc10 - r.proc12 - r.procT8;
}

}  // namespace adm1::model

// Reaction terms of the liquid-phase balances: the process rates weighted
// with their stoichiometric coefficients. Inorganic carbon and nitrogen close
// the carbon and nitrogen balance of every process.
#pragma once

#include <array>

#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/rates.hpp"

namespace adm1::model {

// Carbon released per unit of each process (kmole C/kg COD): carbon of the
// substrate less that of the products; what is left becomes S_IC.
struct CarbonCoefficients {
  double proc1, proc2, proc3, proc4, proc5, proc6, proc7, proc8, proc9, proc10, proc11, proc12;
  double decay;  // each of proc13 to proc19
};

constexpr CarbonCoefficients carbon_coefficients(const Parameters& p) {
  return CarbonCoefficients{
      .proc1 = p.f_sI_xc * p.C_sI + p.f_ch_xc * p.C_ch + p.f_pr_xc * p.C_pr + p.f_li_xc * p.C_li +
               p.f_xI_xc * p.C_xI - p.C_xc,
      .proc2 = p.C_su - p.C_ch,
      .proc3 = p.C_aa - p.C_pr,
      .proc4 = p.f_fa_li * p.C_fa + (1.0 - p.f_fa_li) * p.C_su - p.C_li,
      .proc5 = p.Y_su * p.C_bac +
               (1.0 - p.Y_su) * (p.f_ac_su * p.C_ac + p.f_bu_su * p.C_bu + p.f_pro_su * p.C_pro) -
               p.C_su,
      .proc6 = p.Y_aa * p.C_bac +
               (1.0 - p.Y_aa) * (p.f_ac_aa * p.C_ac + p.f_pro_aa * p.C_pro + p.f_va_aa * p.C_va +
                                 p.f_bu_aa * p.C_bu) -
               p.C_aa,
      .proc7 = p.Y_fa * p.C_bac + (1.0 - p.Y_fa) * 0.7 * p.C_ac - p.C_fa,
      .proc8 = (1.0 - p.Y_c4) * 0.31 * p.C_ac + (1.0 - p.Y_c4) * 0.54 * p.C_pro - p.C_va +
               p.Y_c4 * p.C_bac,
      .proc9 = (1.0 - p.Y_c4) * 0.8 * p.C_ac - p.C_bu + p.Y_c4 * p.C_bac,
      .proc10 = p.Y_pro * p.C_bac + (1.0 - p.Y_pro) * 0.57 * p.C_ac - p.C_pro,
      .proc11 = p.Y_ac * p.C_bac + (1.0 - p.Y_ac) * p.C_ch4 - p.C_ac,
      // Hydrogen carries no carbon: no term for the consumed substrate.
      .proc12 = (1.0 - p.Y_h2) * p.C_ch4 + p.Y_h2 * p.C_bac,
      .decay = p.C_xc - p.C_bac,
  };
}

// Nitrogen released per unit of each process (kmole N/kg COD). Hydrolysis
// moves no nitrogen; decay enters as one coefficient for the sum of decays.
struct NitrogenCoefficients {
  double proc1, proc5, proc6, proc7, proc8_9, proc10, proc11, proc12;
  double decay;  // times (proc13 + ... + proc19)
};

constexpr NitrogenCoefficients nitrogen_coefficients(const Parameters& p) {
  return NitrogenCoefficients{
      .proc1 = p.N_xc - p.f_xI_xc * p.N_I - p.f_sI_xc * p.N_I - p.f_pr_xc * p.N_aa,
      .proc5 = -p.Y_su * p.N_bac,
      .proc6 = p.N_aa - p.Y_aa * p.N_bac,
      .proc7 = -p.Y_fa * p.N_bac,
      .proc8_9 = -p.Y_c4 * p.N_bac,
      .proc10 = -p.Y_pro * p.N_bac,
      .proc11 = -p.Y_ac * p.N_bac,
      .proc12 = -p.Y_h2 * p.N_bac,
      .decay = p.N_bac - p.N_xc,
  };
}

// States 0 to 23 carry a reaction term; S_cat and S_an have none.
inline constexpr std::size_t kReactiveCount = state::X_I + 1;
using ReactionTerms = std::array<double, kReactiveCount>;

constexpr double decay_sum(const Rates& r) {
  return r.proc13 + r.proc14 + r.proc15 + r.proc16 + r.proc17 + r.proc18 + r.proc19;
}

constexpr double inorganic_carbon_reaction(const Parameters& p, const Rates& r) {
  const CarbonCoefficients C = carbon_coefficients(p);
  const double released =
      C.proc1 * r.proc1 + C.proc2 * r.proc2 + C.proc3 * r.proc3 + C.proc4 * r.proc4 +
      C.proc5 * r.proc5 + C.proc6 * r.proc6 + C.proc7 * r.proc7 + C.proc8 * r.proc8 +
      C.proc9 * r.proc9 + C.proc10 * r.proc10 + C.proc11 * r.proc11 + C.proc12 * r.proc12 +
      C.decay * r.proc13 + C.decay * r.proc14 + C.decay * r.proc15 + C.decay * r.proc16 +
      C.decay * r.proc17 + C.decay * r.proc18 + C.decay * r.proc19;
  return -released - r.procT10;
}

constexpr double inorganic_nitrogen_reaction(const Parameters& p, const Rates& r) {
  const NitrogenCoefficients N = nitrogen_coefficients(p);
  return N.proc1 * r.proc1 + N.proc5 * r.proc5 + N.proc6 * r.proc6 + N.proc7 * r.proc7 +
         N.proc8_9 * r.proc8 + N.proc8_9 * r.proc9 + N.proc10 * r.proc10 + N.proc11 * r.proc11 +
         N.proc12 * r.proc12 + N.decay * decay_sum(r);
}

constexpr ReactionTerms reaction_terms(const Parameters& p, const Rates& r) {
  ReactionTerms t{};
  t[state::S_su] = r.proc2 + (1.0 - p.f_fa_li) * r.proc4 - r.proc5;
  t[state::S_aa] = r.proc3 - r.proc6;
  t[state::S_fa] = p.f_fa_li * r.proc4 - r.proc7;
  t[state::S_va] = (1.0 - p.Y_aa) * p.f_va_aa * r.proc6 - r.proc8;
  t[state::S_bu] =
      (1.0 - p.Y_su) * p.f_bu_su * r.proc5 + (1.0 - p.Y_aa) * p.f_bu_aa * r.proc6 - r.proc9;
  t[state::S_pro] = (1.0 - p.Y_su) * p.f_pro_su * r.proc5 + (1.0 - p.Y_aa) * p.f_pro_aa * r.proc6 +
                    (1.0 - p.Y_c4) * 0.54 * r.proc8 - r.proc10;
  t[state::S_ac] = (1.0 - p.Y_su) * p.f_ac_su * r.proc5 + (1.0 - p.Y_aa) * p.f_ac_aa * r.proc6 +
                   (1.0 - p.Y_fa) * 0.7 * r.proc7 + (1.0 - p.Y_c4) * 0.31 * r.proc8 +
                   (1.0 - p.Y_c4) * 0.8 * r.proc9 + (1.0 - p.Y_pro) * 0.57 * r.proc10 - r.proc11;
  t[state::S_h2] = hydrogen_reaction(p, hydrogen_subset(r));
  t[state::S_ch4] = (1.0 - p.Y_ac) * r.proc11 + (1.0 - p.Y_h2) * r.proc12 - r.procT9;
  t[state::S_IC] = inorganic_carbon_reaction(p, r);
  t[state::S_IN] = inorganic_nitrogen_reaction(p, r);
  t[state::S_I] = p.f_sI_xc * r.proc1;
  // All biomass decay returns to composites.
  t[state::X_xc] =
      -r.proc1 + r.proc13 + r.proc14 + r.proc15 + r.proc16 + r.proc17 + r.proc18 + r.proc19;
  t[state::X_ch] = p.f_ch_xc * r.proc1 - r.proc2;
  t[state::X_pr] = p.f_pr_xc * r.proc1 - r.proc3;
  t[state::X_li] = p.f_li_xc * r.proc1 - r.proc4;
  t[state::X_su] = p.Y_su * r.proc5 - r.proc13;
  t[state::X_aa] = p.Y_aa * r.proc6 - r.proc14;
  t[state::X_fa] = p.Y_fa * r.proc7 - r.proc15;
  t[state::X_c4] = p.Y_c4 * r.proc8 + p.Y_c4 * r.proc9 - r.proc16;
  t[state::X_pro] = p.Y_pro * r.proc10 - r.proc17;
  t[state::X_ac] = p.Y_ac * r.proc11 - r.proc18;
  t[state::X_h2] = p.Y_h2 * r.proc12 - r.proc19;
  t[state::X_I] = p.f_xI_xc * r.proc1;
  return t;
}

}  // namespace adm1::model

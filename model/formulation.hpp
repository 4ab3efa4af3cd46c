// What sets the three digester formulations apart: where a few concentrations
// come from. Everything else (every rate, every balance) is the same term by
// term, so one derivative routine and one effluent writer serve all three,
// instantiated with a block's FormulationTerms.
#pragma once

#include <cstddef>

#include "model/layout.hpp"

namespace adm1::model {

enum class Origin : unsigned char {
  clamped_state,   // the block's own state, negative values taken as 0
  raw_state,       // the block's own state as the host hands it
  solver_input,    // a solver's output on the block's input port, unclamped
  charge_balance,  // hydrogen ions from the charge balance over the states
};

// The two forms in which the liquid-phase flow term is written; the blocks
// keep their own, which agree to rounding.
enum class FlowTerm : unsigned char {
  inverse_volume_first,  // (1 / V_liq) * (Q_D * (u_i - x_i))
  difference_first,      // (u_i - x_i) * Q_D / V_liq
};

struct FormulationTerms {
  Origin S_H_ion;     // pH inhibition (and, from the raw states, the effluent pH)
  Origin S_nh3;       // free-ammonia inhibition of acetate uptake
  Origin S_hco3;      // bicarbonate, for S_co2 = S_IC - S_hco3 in the CO2 transfer
  Origin S_h2;        // hydrogen inhibition, hydrogen uptake and transfer
  Origin head_space;  // gas states in the partial pressures of the derivatives
  FlowTerm flow_term;
};

// The fully kinetic formulation: every concentration that sets the
// formulations apart comes from the digester's own states, the hydrogen ions
// from the charge balance over them. Front ends that evaluate the model's
// equations themselves (the Python module's) name it here rather than
// reaching into a block's folder.
inline constexpr FormulationTerms kFullyKinetic{
    .S_H_ion = Origin::charge_balance,    // over the clamped states
    .S_nh3 = Origin::clamped_state,       // state 31
    .S_hco3 = Origin::clamped_state,      // state 30
    .S_h2 = Origin::clamped_state,        // state 7
    .head_space = Origin::clamped_state,  // states 32 to 34
    .flow_term = FlowTerm::inverse_volume_first,
};

// The acid-base species are integrated states exactly when the hydrogen ions
// come from the charge balance; otherwise the acid-base solver supplies them.
constexpr bool kinetic_acid_base(const FormulationTerms& f) {
  return f.S_H_ion == Origin::charge_balance;
}
constexpr bool algebraic_hydrogen(const FormulationTerms& f) {
  return f.S_h2 == Origin::solver_input;
}

constexpr std::size_t effluent_width(const FormulationTerms& f) {
  return algebraic_hydrogen(f) ? kEffluentWidthH2 : kEffluentWidth;
}
constexpr std::size_t input_width(const FormulationTerms& f) {
  if (algebraic_hydrogen(f)) return kPhH2InputWidth;
  return kinetic_acid_base(f) ? kOdeInputWidth : kPhInputWidth;
}

// The combinations the model knows how to evaluate.
constexpr bool is_consistent(const FormulationTerms& f) {
  const bool species_follow_ions =
      kinetic_acid_base(f) ? f.S_nh3 == Origin::clamped_state && f.S_hco3 == Origin::clamped_state
                           : f.S_H_ion == Origin::solver_input && f.S_nh3 == Origin::solver_input &&
                                 f.S_hco3 == Origin::solver_input;
  const bool hydrogen_known = f.S_h2 == Origin::clamped_state || f.S_h2 == Origin::solver_input;
  const bool gas_known = f.head_space == Origin::clamped_state || f.head_space == Origin::raw_state;
  // The hydrogen solver balances against the pH solver's outputs, never
  // against a kinetic pH.
  const bool h2_needs_solver_ph = !algebraic_hydrogen(f) || !kinetic_acid_base(f);
  return species_follow_ions && hydrogen_known && gas_known && h2_needs_solver_ph;
}

}  // namespace adm1::model

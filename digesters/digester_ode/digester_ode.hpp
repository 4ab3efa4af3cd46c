// Where the fully kinetic digester takes the concentrations that set the
// formulations apart: everything from its own states.
#pragma once

#include "model/formulation.hpp"

namespace adm1::digesters {

inline constexpr model::Formulation kDigesterOde{
    .S_H_ion = model::Source::charge_balance,    // over the clamped states
    .S_nh3 = model::Source::clamped_state,       // state 31
    .S_hco3 = model::Source::clamped_state,      // state 30
    .S_h2 = model::Source::clamped_state,        // state 7
    .head_space = model::Source::clamped_state,  // states 32 to 34
    .flow_term = model::FlowTerm::inverse_volume_first,
};

}  // namespace adm1::digesters

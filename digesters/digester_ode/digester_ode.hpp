// Where the fully kinetic digester takes the concentrations that set the
// formulations apart: everything from its own states.
#pragma once

#include "model/formulation.hpp"

namespace adm1::digesters {

inline constexpr model::FormulationTerms kDigesterOde{
    .S_H_ion = model::Origin::charge_balance,    // over the clamped states
    .S_nh3 = model::Origin::clamped_state,       // state 31
    .S_hco3 = model::Origin::clamped_state,      // state 30
    .S_h2 = model::Origin::clamped_state,        // state 7
    .head_space = model::Origin::clamped_state,  // states 32 to 34
    .flow_term = model::FlowTerm::inverse_volume_first,
};

}  // namespace adm1::digesters

// Where the digester with algebraic pH takes the concentrations that set the
// formulations apart: the hydrogen ions and the species from the acid-base
// solver on its input port, hydrogen from its own state.
#pragma once

#include "model/formulation.hpp"

namespace adm1::digesters {

inline constexpr model::FormulationTerms kDigesterDaePh{
    .S_H_ion = model::Origin::solver_input,  // u[33]
    .S_nh3 = model::Origin::solver_input,    // u[39]
    .S_hco3 = model::Origin::solver_input,   // u[38]
    .S_h2 = model::Origin::clamped_state,    // state 7
    .head_space = model::Origin::raw_state,  // states 32 to 34 in the partial pressures
    .flow_term = model::FlowTerm::difference_first,
};

}  // namespace adm1::digesters

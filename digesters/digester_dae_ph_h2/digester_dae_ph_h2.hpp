// Where the digester with algebraic pH and hydrogen takes the concentrations
// that set the formulations apart: as the algebraic-pH digester, and dissolved
// hydrogen from hydrogen_solver on input element 40.
#pragma once

#include "model/formulation.hpp"

namespace adm1::digesters {

inline constexpr model::FormulationTerms kDigesterDaePhH2{
    .S_H_ion = model::Origin::solver_input,  // u[33]
    .S_nh3 = model::Origin::solver_input,    // u[39]
    .S_hco3 = model::Origin::solver_input,   // u[38]
    .S_h2 = model::Origin::solver_input,     // u[40]; state 7 held
    .head_space = model::Origin::raw_state,  // states 32 to 34 in the partial pressures
    .flow_term = model::FlowTerm::difference_first,
};

}  // namespace adm1::digesters

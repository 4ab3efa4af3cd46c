// Where the fully kinetic digester takes the concentrations that set the
// formulations apart: everything from its own states.
#pragma once

#include "model/formulation.hpp"

namespace adm1::digesters {

inline constexpr model::FormulationTerms kDigesterOde = model::kFullyKinetic;

}  // namespace adm1::digesters

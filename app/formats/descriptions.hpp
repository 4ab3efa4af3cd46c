// What each named value of a scenario means, for the comments of a written
// scenario file; meanings and units both come from the layout's tables.
#pragma once

#include <string_view>

#include "model/layout.hpp"

namespace adm1::formats {

std::string_view parameter_meaning(model::param::Index index);
std::string_view state_meaning(model::state::Index index);
std::string_view influent_meaning(model::influent::Index index);
std::string_view algebraic_meaning(model::algebraic::Index index);
std::string_view volume_meaning(model::volume::Index index);

}  // namespace adm1::formats

/*
 * Looks up the layout's tables of meanings by index; the index goes in unchecked, so it must lie
 * within its table.
 */
#include "app/formats/descriptions.hpp"

namespace adm1::formats {

using namespace model;  // reads like the layout

std::string_view parameter_meaning(param::Index index) { return param::kMeanings[index]; }

std::string_view state_meaning(state::Index index) { return state::kMeanings[index]; }

std::string_view influent_meaning(influent::Index index) { return influent::kMeanings[index]; }

// Algebraic indices begin at kFirst but their table at 0, hence the subtraction.
std::string_view algebraic_meaning(algebraic::Index index) {
  return algebraic::kMeanings[index - algebraic::kFirst];
}

std::string_view volume_meaning(volume::Index index) { return volume::kMeanings[index]; }

}  // namespace adm1::formats

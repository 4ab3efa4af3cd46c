// The unit of a named column or value, from the layout's tables: `time` in
// days, effluent elements, `state.`-prefixed states and plant figures, each
// also behind a flowsheet stage's prefix (`primary.pH`, `plant.HRT`). What
// results files, plots and reports label their numbers with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::formats {

inline constexpr std::string_view kTimeUnit = "d";

// Empty for a name the tables do not know.
std::optional<std::string_view> column_unit(std::string_view column);

// One unit per column, for a units row. Throws std::invalid_argument naming
// the first column whose unit is not known, so that no row of units can be
// wrong by a guess.
std::vector<std::string> column_units(const std::vector<std::string>& columns);

}  // namespace adm1::formats

// The units of a JSON report's numbers, as an object of the same shape:
// {"days": "d", "effluent": {"S_su": "kg COD/m3", ...}, "stats": {...}}.
#pragma once

#include <nlohmann/json.hpp>

namespace adm1::core {

// Every number of `report` whose unit is known gets one at the same place:
// `days` and other times in days; the `effluent` and any other object by the
// layout's names (effluent elements, `state.` names under `states`, plant
// figures); under `stats`, seconds for `*_seconds` and "-" for the counters.
// A {"value", "unit"} pair gets its unit as a string; arrays, whose objects
// carry their own units, strings and numbers of unknown unit get none.
[[nodiscard]] nlohmann::ordered_json report_units(const nlohmann::ordered_json& report);

}  // namespace adm1::core

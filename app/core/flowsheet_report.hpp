// What a flowsheet run prints: each stage's effluent, figures and health as a
// single run shows them, under the stage's name, then the plant's totals.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/core/flowsheet_run.hpp"

namespace adm1::core {

[[nodiscard]] PlantTotals final_totals(const FlowsheetResult& result);

// Each stage's effluent, figures and health under "LABEL: BLOCK (MODEL), HEADING:".
[[nodiscard]] std::string flowsheet_stages_text(const FlowsheetResult& result,
                                                const std::string& heading);
// "plant totals:" and one line per total, each with its name and unit.
[[nodiscard]] std::string plant_totals_text(const FlowsheetResult& result);
// {NAME: {"model", "effluent", "figures", "health"}} and {NAME: {"value", "unit"}}.
[[nodiscard]] nlohmann::ordered_json flowsheet_stages_json(const FlowsheetResult& result);
[[nodiscard]] nlohmann::ordered_json plant_totals_json(const FlowsheetResult& result);

[[nodiscard]] std::string flowsheet_summary_text(const scenarios::Flowsheet& f,
                                                 const FlowsheetResult& result);

// {"days", "stages": {NAME: {"model", "effluent", "figures", "health"}},
//  "plant": {NAME: {"value", "unit"}}, "stats", "units"}
[[nodiscard]] nlohmann::ordered_json flowsheet_json(const scenarios::Flowsheet& f,
                                                    const FlowsheetResult& result);

}  // namespace adm1::core

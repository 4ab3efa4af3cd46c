// What a flowsheet run prints: each stage's effluent, figures and health as a
// single run shows them, under the stage's name, then the plant's totals.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/core/flowsheet_run.hpp"

namespace adm1::core {

[[nodiscard]] PlantTotals final_totals(const FlowsheetResult& result);

// Each stage's effluent, figures and health under "LABEL: BLOCK (MODEL),
// HEADING:", as one state (a steady one): no gas totals since a start.
[[nodiscard]] std::string flowsheet_stages_text(const FlowsheetResult& result,
                                                const std::string& heading);
// "health over the run:" and every stage's episodes, each line naming its
// stage ("stage 'first': souring ..."), then the days on which any stage
// held each condition.
[[nodiscard]] std::string flowsheet_health_text(const FlowsheetResult& result);
// "plant totals:" and one line per total, each with its name and unit.
[[nodiscard]] std::string plant_totals_text(const FlowsheetResult& result);
// {NAME: {"model", "effluent", "figures", "health"}} of one state (as
// flowsheet_stages_text) and {NAME: {"value", "unit"}}.
[[nodiscard]] nlohmann::ordered_json flowsheet_stages_json(const FlowsheetResult& result);
[[nodiscard]] nlohmann::ordered_json plant_totals_json(const FlowsheetResult& result);

// A run's summary: every stage's last sample (its figures with the gas
// totals since the start), the health over the run, the plant's totals.
[[nodiscard]] std::string flowsheet_summary_text(const scenarios::Flowsheet& f,
                                                 const FlowsheetResult& result);

// {"days", "time", "stages": {NAME: {"model", "effluent", "figures", "health":
//  {"ok", "episodes", "flags"}}}, "health": {"ok", "days_unhealthy": {KEY: d}},
//  "plant": {NAME: {"value", "unit"}}, "stats", "units"}: each stage's as a
// single run's JSON has it; the plant's "ok" holds when every stage was ok at
// every sample, its days_unhealthy are the days on which any stage held the
// condition. A run that stopped early has "failure": {"time" it reached,
// "last_sample", "reason", "message"}, as a single run's JSON.
[[nodiscard]] nlohmann::ordered_json flowsheet_json(const scenarios::Flowsheet& f,
                                                    const FlowsheetResult& result);

}  // namespace adm1::core

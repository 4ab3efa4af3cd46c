// What a run prints: the readable summary of the final effluent and biogas,
// and the JSON object for scripts. Every number carries its name and unit.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/simulation.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::app {

// Methane share of the dry gas: p_gas_ch4 / (p_gas_h2 + p_gas_ch4 + p_gas_co2).
[[nodiscard]] double methane_fraction(std::span<const double> effluent);

[[nodiscard]] std::string summary_text(scenario::Model model, double days,
                                       const SimulationResult& result);

// {"model", "days", "effluent": {name: value, ...}, "stats": {...}} with the
// effluent in layout order.
[[nodiscard]] nlohmann::ordered_json json_report(scenario::Model model, double days,
                                                 const SimulationResult& result);

}  // namespace adm1::app

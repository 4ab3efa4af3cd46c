// What a run prints: the readable summary of the final effluent, biogas and
// plant figures with a health line, and the JSON object for scripts. Every
// number carries its name and unit.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "app/core/simulation.hpp"
#include "model/plant_figures.hpp"
#include "model/plant_health.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

// Methane share of the dry gas: p_gas_ch4 / (p_gas_h2 + p_gas_ch4 + p_gas_co2).
[[nodiscard]] double methane_fraction(std::span<const double> effluent);

// The plant figures of one sample of a run of `s`: its effluent and the
// influent the digester received at that time.
[[nodiscard]] model::PlantFigures scenario_figures(const scenarios::Scenario& s,
                                                   std::span<const double> effluent,
                                                   std::span<const double> influent);

// "ok", or the flags by condition: "souring (pH 5.2 < 6.8, VFA_total 21 > 2
// kg COD/m3); low methane content (methane_fraction 0.02 < 0.5)".
[[nodiscard]] std::string health_text(const std::vector<model::HealthFlag>& flags);

// One episode on one line: "overload             t = 21 to 24.5 d (3.75 d):
// worst VFA_total 3.217 > 2 kg COD/m3 at t = 22.5 d".
[[nodiscard]] std::string episode_text(const model::HealthEpisode& episode);

// "health over the run: ok at every sample", or one line per episode: the
// condition, its first and last time, the days it held, its worst value and when.
[[nodiscard]] std::string episodes_text(const model::HealthHistory& history);

// The episodes as a JSON array of {"condition", "first", "last", "days",
// "figure", "worst", "worst_time", "threshold", "unit", "below"}.
[[nodiscard]] nlohmann::ordered_json episodes_json(const model::HealthHistory& history);

// The effluent lines, plant figures and health line of one effluent (the
// digester's output, 51 or 52 elements, with the influent it received), as
// every summary shows them. One state has no gas totals since a start, so
// the figures that are a run's totals (model::is_run_total) are left out
// rather than shown as 0.
[[nodiscard]] std::string effluent_text(const scenarios::Scenario& s,
                                        std::span<const double> effluent,
                                        std::span<const double> influent);

// The same as JSON members: {"effluent": {...}, "figures": {...}, "health": {"ok", "flags"}}.
[[nodiscard]] nlohmann::ordered_json effluent_json(const scenarios::Scenario& s,
                                                   std::span<const double> effluent,
                                                   std::span<const double> influent);

// The last sample of a run at `t` (d): its effluent lines, its figures with
// the run's gas totals, and "health at t = T d: ..." of that sample alone.
[[nodiscard]] std::string run_state_text(const scenarios::Scenario& s, double t,
                                         std::span<const double> effluent,
                                         const model::PlantFigures& figures);

// The same as JSON members, with the health over the run: {"effluent",
// "figures", "health": {"ok", "episodes", "flags"}}; "ok" holds over every
// sample, "flags" are the last sample's. An empty effluent (nothing
// recorded) gives the health alone.
[[nodiscard]] nlohmann::ordered_json run_state_json(const scenarios::Scenario& s,
                                                    std::span<const double> effluent,
                                                    const model::PlantFigures& figures,
                                                    const model::HealthHistory& history);

[[nodiscard]] std::string summary_text(const scenarios::Scenario& s,
                                       const SimulationResult& result);

// {"model", "days", "time", "effluent": {name: value, ...}, "figures": {name:
// {"value", "unit"}, ...}, "health": {"ok", "episodes": [...], "flags": [...]},
// "failure": {...} (a run that stopped early only: "time" it reached,
// "last_sample", "reason", "message"), "stats": {...}, "units": {...}} with
// the effluent in layout order and the
// figures of the last sample (time); "ok" holds over every sample, "flags" are
// the last sample's; "units" mirrors the rest (report_units).
[[nodiscard]] nlohmann::ordered_json json_report(const scenarios::Scenario& s,
                                                 const SimulationResult& result);

// The integrator's line of a summary, "\nintegrator: N steps, ..., T s\n",
// the same for one digester and for a flowsheet.
[[nodiscard]] std::string stats_text(const host::Stats& st);

// The integrator's counts and time as a report's "stats" member, the same for
// one digester and for a flowsheet.
[[nodiscard]] nlohmann::ordered_json stats_json(const host::Stats& st);

}  // namespace adm1::core

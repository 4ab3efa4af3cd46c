// Runs that go on from where another ended: the final state of a run as a
// scenario's start state, and the last row of a results file written with
// --states as the start of a new run.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "app/core/simulation.hpp"
#include "app/formats/results_csv.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

// `s` with its start state and solver start values taken from a sample: the
// digester's 42 states, and S_H_ion, the six species and S_h2 from the
// effluent of the same sample (the solvers' outputs there, which their next
// update starts from). Everything else of `s` stays as it was.
[[nodiscard]] scenarios::Scenario with_start_from(scenarios::Scenario s,
                                                  std::span<const double> effluent,
                                                  std::span<const double> states);

// `s` started where `result` ended: its last sample's states and solver
// values, and that sample's time as `run.start`, so that a dynamic influent
// goes on from there rather than from its first row.
[[nodiscard]] scenarios::Scenario ended_scenario(scenarios::Scenario s,
                                                 const SimulationResult& result);

// `s` started from the last row of `results`: its states (columns
// state.S_su ...), solver start values from its effluent columns, and its
// time as `run.start`. Throws text::InputError naming `display_name` and the
// first column it lacks (a results file written without --states), or when
// the file has no rows.
[[nodiscard]] scenarios::Scenario continued_from(scenarios::Scenario s,
                                                 const formats::ResultsTable& results,
                                                 std::string_view display_name);

// What a flowsheet's results header records in place of a formulation.
inline constexpr std::string_view kFlowsheetModel = "flowsheet";

// The formulation the header of `results` records for the run that wrote
// it: nullopt when it records none. Its states are that formulation's (a DAE
// digester holds the ion states it does not integrate), so a continuation
// goes on with it. Throws text::InputError naming `display_name` for a
// flowsheet's results, and with the value when the header names no
// formulation there is.
[[nodiscard]] std::optional<scenarios::Formulation> results_model(
    const formats::ResultsTable& results, std::string_view display_name);

// The scenario file the header of `results` (read from `results_file`) names
// for the run that wrote it: nullopt for the default scenario or a file that
// names none. The name is taken as written (from where adm1 runs), else
// beside the results file. Throws text::InputError saying which scenario to
// give when the file named is in neither place.
[[nodiscard]] std::optional<std::filesystem::path> results_scenario(
    const formats::ResultsTable& results, const std::filesystem::path& results_file);

}  // namespace adm1::core

// The steady state of a scenario's digester under its constant influent,
// solved directly: what `adm1 steady`, the Python module and the sweep driver
// share.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "host/plugin_cache.hpp"
#include "host/steady_state.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

struct SteadyResult {
  host::SteadyOutcome outcome;
  // Where the search ended: the steady state when outcome.found.
  std::vector<double> effluent;          // the digester's output, 51 or 52 elements
  std::vector<double> states;            // its 42 continuous states
  std::vector<double> influent;          // the constant influent it receives
  model::PlantFigures figures{};         // the plant figures there
  std::span<const model::Signal> names;  // the effluent's names
  // Days integrated (CVODE, as adm1 run) before the last Newton attempt; 0
  // when the first solve from the start state succeeded.
  double integrated_days = 0.0;
  double wall_seconds = 0.0;  // s, all of it: every solve and integration
};

// Empty when `result`'s state (found for `s`) is steady; otherwise, by name,
// the state that a short run from it moves too fast against its own
// turnover, or why that run failed. steady_scenario reports a state that
// fails this as not found.
[[nodiscard]] std::string unsteady_reason(const scenarios::Scenario& s, const SteadyResult& result,
                                          const std::filesystem::path& plugin_dir,
                                          host::PluginCache* plugins = nullptr);

// The solver settings a scenario's steady state is solved with: its start
// time, states kept non-negative (they are concentrations), the rest as
// host::SteadyOptions has them.
[[nodiscard]] host::SteadyOptions steady_options(const scenarios::Scenario& s);

// Builds the standard diagram of `s.run.model` from the scenario's start
// state and solves for its steady state; when no steady state is found from
// there, integrates the digester for a while (50, 200, 1000 and 4000 days)
// and tries again from where it got to. A state is found only if
// unsteady_reason has nothing against it. Throws text::InputError for a
// scenario with a dynamic influent (its steady state would be a time
// average's, which this does not guess at), std::runtime_error when the
// diagram cannot be built; a search that finds none is reported in the
// outcome, with the values where it ended. The plug-ins come from `plugins`
// when given, else from a cache of the search's own, so that its solves and
// runs open each plug-in once.
[[nodiscard]] SteadyResult steady_scenario(const scenarios::Scenario& s,
                                           const std::filesystem::path& plugin_dir,
                                           const host::SteadyOptions& options,
                                           host::PluginCache* plugins = nullptr);
[[nodiscard]] SteadyResult steady_scenario(const scenarios::Scenario& s,
                                           const std::filesystem::path& plugin_dir,
                                           host::PluginCache* plugins = nullptr);

}  // namespace adm1::core

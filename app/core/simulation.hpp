// One run of a scenario through a standard diagram: what the `run` command
// and the integration tests share.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/simulator.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"
#include "model/plant_health.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

struct SimulationResult {
  host::Outcome outcome;
  double last_sample_time = 0.0;         // d
  std::vector<double> last_effluent;     // the last sample; at the end when completed
  std::vector<double> last_states;       // the digester's 42 states at that sample
  std::vector<double> last_influent;     // the influent the digester received then
  std::span<const model::Signal> names;  // the effluent's names, as wide as the samples
  model::PlantFigures last_figures{};    // at the last sample, with the run's gas totals
  model::HealthHistory health;           // over every sample
};

// The engine settings of a run: start, duration, output interval, tolerances and the
// maximum step (the formulation's default when the run leaves it at 0).
[[nodiscard]] host::Settings engine_settings(const scenarios::RunSettings& run);

// The effluent names of a formulation, 51 or 52 of them.
[[nodiscard]] std::span<const model::Signal> effluent_names(scenarios::Model model);

// "the integrator stopped at t = 2.5 d: REASON" for a run that did not
// complete: what every front end tells the user.
[[nodiscard]] std::string stop_message(const host::Outcome& outcome);

// Receives every sample as it is taken: the digester's effluent and its 42
// continuous states at that time.
using SampleCallback =
    std::function<void(double t, std::span<const double> effluent, std::span<const double> states)>;

// Builds the standard diagram of `s.run.model` around `influent` and runs it
// for `s.run.days` from `s.run.start`. Every sample also goes to `on_sample` as it is taken, so a
// run that fails midway has handed on all it recorded. The run is watched
// (run_watch.hpp): an impossible effluent ends it as a failure, and so does
// `stop_requested` (polled once per step) returning true. Throws
// std::runtime_error when the diagram cannot be built or run at all;
// integrator failures are reported in the outcome.
[[nodiscard]] SimulationResult simulate_scenario(const scenarios::Scenario& s,
                                                 host::Source influent,
                                                 const std::filesystem::path& plugin_dir,
                                                 const SampleCallback& on_sample = {},
                                                 const host::StepObserver& observer = {},
                                                 std::function<bool()> stop_requested = {});

}  // namespace adm1::core

// One run of a scenario through a standard diagram: the sample every front
// end receives, and what the run leaves behind.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/diagram.hpp"
#include "host/plugin_cache.hpp"
#include "host/simulator.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"
#include "model/plant_health.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

// One sample of a run, filled in one place for every front end: the views
// hold while the sample is being handed on.
struct Sample {
  double time = 0.0;                   // d
  std::span<const double> effluent;    // the digester's output, 51 or 52 elements
  std::span<const double> states;      // its 42 continuous states
  std::span<const double> influent;    // the influent it received at that time
  const model::PlantFigures& figures;  // of that effluent and influent
};

// Receives every sample as it is taken, so that a run that fails midway has
// handed on all it recorded.
using SampleCallback = std::function<void(const Sample& sample)>;

struct SimulationResult {
  host::Outcome outcome;
  double last_sample_time = 0.0;         // d
  std::vector<double> last_effluent;     // the last sample; at the end when completed
  std::vector<double> last_states;       // the digester's 42 states at that sample
  std::vector<double> last_influent;     // the influent the digester received then
  model::PlantFigures last_figures{};    // the plant figures then, with the run's gas totals
  std::span<const model::Signal> names;  // the effluent's names, as wide as the samples
  model::HealthHistory health;           // over every sample
};

// The engine settings of a run: start, duration, output interval, tolerances and the
// maximum step (the formulation's default when the run leaves it at 0).
[[nodiscard]] host::Settings engine_settings(const scenarios::RunSettings& run);

// The effluent names of a formulation, 51 or 52 of them.
[[nodiscard]] std::span<const model::Signal> effluent_names(scenarios::Formulation model);

// How a user raises the step limit where a scenario's [run] table is all
// they have (a study, a steady-state search); the command and the Python
// module name their own option first.
inline constexpr std::string_view kScenarioStepLimit = "max_steps in the scenario's [run]";

// Why a run stopped early: the engine's reason and, when that is the step
// limit, "; REMEDY raises the limit" with the front end's own way of raising
// it (e.g. "--max-steps N").
[[nodiscard]] std::string failure_text(const host::Outcome& outcome,
                                       std::string_view step_limit_remedy);

// "the integrator stopped at t = 2.5 d: " and the failure_text, for a run
// that did not complete: what every front end tells the user.
[[nodiscard]] std::string stop_message(const host::Outcome& outcome,
                                       std::string_view step_limit_remedy);

// A scenario's standard diagram, built and waiting to be run once
// (ready_run.hpp makes one from a scenario alone).
class ReadyRun {
 public:
  // Builds the standard diagram of `s.run.model` around `influent`; throws
  // std::runtime_error when it cannot be built (standard_diagram.hpp).
  // With a cache, the plug-ins come from it.
  ReadyRun(scenarios::Scenario s, host::Source influent, const std::filesystem::path& plugin_dir,
           host::PluginCache* plugins = nullptr);

  [[nodiscard]] const scenarios::Scenario& scenario() const { return scenario_; }

  // Runs the diagram for `s.run.days` from `s.run.start`, handing every
  // sample to `on_sample` as it is taken. The run is watched (run_watch.hpp):
  // an impossible effluent ends it as a failure, and so does `stop_requested`
  // (polled once per step) returning true. With `sensitivities`, the run
  // carries them and hands each sample's on after the sample (see
  // host::simulate); `sample_times` are samples besides the scenario's output
  // grid. Throws std::runtime_error when the diagram cannot run at all,
  // std::logic_error when it has run already; integrator failures are
  // reported in the outcome.
  [[nodiscard]] SimulationResult run(const SampleCallback& on_sample = {},
                                     const host::StepObserver& observer = {},
                                     std::function<bool()> stop_requested = {},
                                     const host::SensitivityRequest* sensitivities = nullptr,
                                     std::vector<double> sample_times = {});

 private:
  scenarios::Scenario scenario_;
  host::Diagram diagram_;
  bool ran_ = false;
};

// ReadyRun(s, influent, plugin_dir).run(...), for a source of one's own.
[[nodiscard]] SimulationResult simulate_scenario(const scenarios::Scenario& s,
                                                 host::Source influent,
                                                 const std::filesystem::path& plugin_dir,
                                                 const SampleCallback& on_sample = {},
                                                 const host::StepObserver& observer = {},
                                                 std::function<bool()> stop_requested = {},
                                                 const host::SensitivityRequest* sensitivities =
                                                     nullptr,
                                                 std::vector<double> sample_times = {});

}  // namespace adm1::core

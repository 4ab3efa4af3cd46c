#include "app/core/simulation.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "app/core/formulation.hpp"
#include "app/core/run_record.hpp"
#include "app/core/run_watch.hpp"
#include "app/core/standard_diagram.hpp"

namespace adm1::core {

host::Settings engine_settings(const scenarios::RunSettings& run) {
  host::Settings settings;
  settings.t_start = run.start;
  settings.t_end = run.start + run.days;
  settings.output_every = run.every;
  settings.rtol = effective_rtol(run);
  settings.atol = run.atol;
  settings.max_step = effective_max_step(run);
  settings.max_steps = static_cast<long>(run.max_steps);
  settings.max_steps_name = "--max-steps N (or max_steps in the scenario's [run])";
  return settings;
}

std::span<const model::Signal> effluent_names(scenarios::Model model) {
  return std::span<const model::Signal>(model::effluent::kSignals)
      .first(formulation(model).effluent_width);
}

std::string stop_message(const host::Outcome& outcome) {
  std::array<char, 32> t{};
  std::snprintf(t.data(), t.size(), "%g", outcome.t_reached);
  return "the integrator stopped at t = " + std::string(t.data()) + " d: " + outcome.failure;
}

SimulationResult simulate_scenario(const scenarios::Scenario& s, host::Source influent,
                                   const std::filesystem::path& plugin_dir,
                                   const SampleCallback& on_sample,
                                   const host::StepObserver& observer,
                                   std::function<bool()> stop_requested) {
  host::Diagram diagram;
  build_standard_diagram(diagram, s, s.run.model, std::move(influent), plugin_dir);

  SimulationResult result;
  result.names = effluent_names(s.run.model);
  host::BlockInstance& digester = diagram.block(std::string(kDigesterLabel));
  RunRecord record(s);
  const host::SampleSink keep_last = [&](double t, std::span<const double> values) {
    result.last_sample_time = t;
    result.last_effluent.assign(values.begin(), values.end());
    // The sample is taken right after the outputs of a major step, so the
    // digester's states are those the effluent was computed from.
    const std::span<const double> states = digester.cont_states();
    result.last_states.assign(states.begin(), states.end());
    const auto received = digester.input().first(model::influent::kCount);
    result.last_influent.assign(received.begin(), received.end());
    if (values.size() >= model::kEffluentWidth) record.add(t, values, received);
    if (on_sample) on_sample(t, values, states);
  };
  result.outcome =
      host::simulate(diagram, engine_settings(s.run), host::Probe{std::string(kDigesterLabel)},
                     keep_last, observer, standard_watch(s.run, std::move(stop_requested)));
  result.last_figures = record.figures();
  result.health = record.health();
  return result;
}

}  // namespace adm1::core

/*
 * Runs one scenario through its standard diagram and gathers what is left afterwards. ReadyRun
 * builds the diagram in its constructor; its run method then gives the engine a sink that, for
 * each sample, reads the digester block, copies the values into the result, adds them to a
 * RunRecord and passes views on to the caller. simulate_scenario does both steps in one call. The
 * text functions word an outcome that ended early for the user.
 */
#include "app/core/simulation.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/run_record.hpp"
#include "app/core/run_watch.hpp"
#include "app/core/standard_diagram.hpp"
#include "text/number_text.hpp"

namespace adm1::core {

host::Settings engine_settings(const scenarios::RunSettings& run) {
  host::Settings settings;
  settings.t_start = run.start;
  settings.t_end = run.start + run.days;
  settings.output_every = run.every;
  // In the run settings 0 means the formulation's default for rtol and max_step, so both are
  // resolved before the engine sees them; atol has no such zero and passes unchanged.
  settings.rtol = effective_rtol(run);
  settings.atol = run.atol;
  settings.max_step = effective_max_step(run);
  settings.max_steps = static_cast<long>(run.max_steps);
  return settings;
}

std::span<const model::Signal> effluent_names(scenarios::Formulation model) {
  return std::span<const model::Signal>(model::effluent::kSignals)
      .first(formulation(model).effluent_width);
}

std::string failure_text(const host::Outcome& outcome, std::string_view step_limit_remedy) {
  if (!outcome.step_limit) return outcome.failure;
  return fmt::format("{}; {} raises the limit", outcome.failure, step_limit_remedy);
}

std::string stop_message(const host::Outcome& outcome, std::string_view step_limit_remedy) {
  return fmt::format("the integrator stopped at t = {} d: {}",
                     text::significant_text(outcome.t_reached),
                     failure_text(outcome, step_limit_remedy));
}

ReadyRun::ReadyRun(scenarios::Scenario s, host::Source influent,
                   const std::filesystem::path& plugin_dir, host::PluginCache* plugins)
    : scenario_(std::move(s)) {
  // Reads the member, because `s` has already been moved from.
  build_standard_diagram(diagram_, scenario_, scenario_.run.model, std::move(influent), plugin_dir,
                         plugins);
}

SimulationResult ReadyRun::run(const SampleCallback& on_sample, const host::StepObserver& observer,
                               std::function<bool()> stop_requested,
                               const host::SensitivityRequest* sensitivities,
                               std::vector<double> sample_times) {
  if (ran_) throw std::logic_error("a ready run runs once; its blocks keep their final states");
  // Set before the engine starts, so a run that throws cannot be repeated either.
  ran_ = true;
  const scenarios::Scenario& s = scenario_;
  SimulationResult result;
  result.names = effluent_names(s.run.model);
  // The sink keeps this reference throughout the run, to read the states and input that the probed
  // output does not carry.
  host::BlockInstance& digester = diagram_.block(std::string(kDigesterLabel));
  // The figures with the gas totals since the start, and the health of
  // every sample.
  RunRecord record(s);
  const host::SampleSink keep_last = [&](double t, std::span<const double> effluent) {
    // The sample is taken right after the outputs of a major step, so the
    // digester's states are those the effluent was computed from, and its
    // input the influent of that time.
    const std::span<const double> states = digester.cont_states();
    // In the DAE formulations the input port also carries solver outputs; the influent is wired to
    // its first elements.
    const std::span<const double> influent = digester.input().first(model::influent::kCount);
    result.last_sample_time = t;
    // The spans are only views, so the last sample is copied; assign can reuse the vectors'
    // storage from one sample to the next.
    result.last_effluent.assign(effluent.begin(), effluent.end());
    result.last_states.assign(states.begin(), states.end());
    result.last_influent.assign(influent.begin(), influent.end());
    // A narrower effluent (a plug-in that declares fewer outputs) has no
    // figures; the run's watch names what it lacks.
    if (effluent.size() >= model::kEffluentWidth)
      result.last_figures = record.add(t, effluent, influent);
    // The figures are handed on by reference to the result, which the next sample overwrites, so a
    // callback must copy what it wants to keep.
    if (on_sample) {
      on_sample(Sample{.time = t,
                       .effluent = effluent,
                       .states = states,
                       .influent = influent,
                       .figures = result.last_figures});
    }
  };
  host::Settings settings = engine_settings(s.run);
  // engine_settings covers only the regular output grid, so the extra times are added here.
  settings.sample_times = std::move(sample_times);
  result.outcome =
      host::simulate(diagram_, settings, host::Probe{std::string(kDigesterLabel)}, keep_last,
                     observer, standard_watch(s.run, std::move(stop_requested)), sensitivities);
  // Read after the engine returns, when the sink has added its last sample; a run that stopped
  // early keeps the health of the samples it took.
  result.health = record.health();
  return result;
}

SimulationResult simulate_scenario(const scenarios::Scenario& s, host::Source influent,
                                   const std::filesystem::path& plugin_dir,
                                   const SampleCallback& on_sample,
                                   const host::StepObserver& observer,
                                   std::function<bool()> stop_requested,
                                   const host::SensitivityRequest* sensitivities,
                                   std::vector<double> sample_times) {
  // The temporary ReadyRun lives until this expression ends; the sample vectors in the result are
  // copies and outlast it.
  return ReadyRun(s, std::move(influent), plugin_dir)
      .run(on_sample, observer, std::move(stop_requested), sensitivities, std::move(sample_times));
}

}  // namespace adm1::core

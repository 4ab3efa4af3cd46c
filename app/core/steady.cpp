#include "app/core/steady.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "app/core/continuation.hpp"
#include "app/core/report.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "app/core/steady_search.hpp"
#include "text/number_text.hpp"

namespace adm1::core {

host::SteadyOptions steady_options(const scenarios::Scenario& s) {
  host::SteadyOptions options;
  options.t = s.run.start;
  options.non_negative = true;
  return options;
}

namespace {

SteadyResult solve_from(const scenarios::Scenario& s, const std::filesystem::path& plugin_dir,
                        host::PluginCache* plugins, const host::SteadyOptions& options) {
  host::Diagram diagram;
  build_standard_diagram(diagram, s, s.run.model, constant_influent(s), plugin_dir, plugins);
  SteadyResult result;
  result.outcome = host::solve_steady_state(diagram, options);
  result.names = effluent_names(s.run.model);
  host::BlockInstance& digester = diagram.block(std::string(kDigesterLabel));
  const std::span<const double> y = digester.output();
  const std::span<const double> x = digester.cont_states();
  result.effluent.assign(y.begin(), y.end());
  result.states.assign(x.begin(), x.end());
  result.influent.assign(s.influent.begin(), s.influent.end());
  result.figures = scenario_figures(s, result.effluent, result.influent);
  return result;
}

// A state is steady when a short integration from it does not move it: over
// kCheckDays every state's mean rate of change must be small against its own
// turnover, |dx/dt| <= kRateTolerance (|x| / HRT + atol). A solver can meet
// its scaled residual at a state no digester holds (a concentration clipped
// to zero, a scale so large that nothing looks like a change); the
// integration is the digester itself answering, at the run's own
// tolerances: their error over the check is far below the bound.
constexpr double kCheckDays = 1.0;
constexpr double kRateTolerance = 1e-3;

std::string short_number(double value) { return text::significant_text(value, 3); }

}  // namespace

std::string unsteady_reason(const scenarios::Scenario& s, const SteadyResult& result,
                            const std::filesystem::path& plugin_dir, host::PluginCache* plugins) {
  scenarios::Scenario from = with_start_from(s, result.effluent, result.states);
  from.run.days = kCheckDays;
  from.run.every = kCheckDays;
  const SimulationResult run = ReadyRun(from, constant_influent(from), plugin_dir, plugins).run();
  if (!run.outcome.completed) {
    return fmt::format("a run of {} d from the state found does not complete: {}",
                       short_number(kCheckDays), run.outcome.failure);
  }
  const double q = s.influent[model::influent::Q_D];
  const double v = s.volumes[model::volume::V_liq];
  const double hrt = q > 0.0 ? v / q : 0.0;  // d; no flow: no washout to compare with
  double worst = 0.0;
  std::string reason;
  for (std::size_t i = 0; i < model::state::kCount && i < run.last_states.size(); ++i) {
    const double x = result.states[i];
    const double rate = std::abs(run.last_states[i] - x) / kCheckDays;
    const double turnover = (hrt > 0.0 ? std::abs(x) / hrt : 0.0) + s.run.atol;
    const double ratio = rate / (kRateTolerance * turnover);
    if (!(ratio <= 1.0) && !(ratio <= worst)) {
      worst = std::isnan(ratio) ? std::numeric_limits<double>::infinity() : ratio;
      const model::Signal& state = model::state::kSignals[i];
      reason = fmt::format(
          "the state found is not steady: from {} = {} {} a run of {} d moves it at {} {}/d, above "
          "{} (|x| / HRT + atol) = {}",
          state.name, short_number(x), state.unit, short_number(kCheckDays), short_number(rate),
          state.unit, short_number(kRateTolerance), short_number(kRateTolerance * turnover));
    }
  }
  return reason;
}

SteadyResult steady_scenario(const scenarios::Scenario& s, const std::filesystem::path& plugin_dir,
                             const host::SteadyOptions& options, host::PluginCache* plugins) {
  require_constant_influent(s);
  const auto started = std::chrono::steady_clock::now();
  host::PluginCache own;
  if (plugins == nullptr) plugins = &own;
  SteadyResult result = solve_from(s, plugin_dir, plugins, options);
  // Integrate for a while, then Newton again: the run follows the digester
  // to whatever it is settling at, however far the start was.
  scenarios::Scenario from = s;
  double integrated = 0.0;
  for (const double span : kIntegrationSpans) {
    if (result.outcome.found) break;
    from.run.days = span;
    from.run.every = span;
    const SimulationResult run = ReadyRun(from, constant_influent(from), plugin_dir, plugins).run();
    if (!run.outcome.completed) {
      add_integration_failure(result.outcome.failure, integrated,
                              failure_text(run.outcome, kScenarioStepLimit));
      break;
    }
    integrated += span;
    from = with_start_from(from, run.last_effluent, run.last_states);
    result = solve_from(from, plugin_dir, plugins, options);
    result.integrated_days = integrated;
    if (!result.outcome.found) add_last_attempt(result.outcome.failure, integrated);
  }
  if (result.outcome.found) {
    if (std::string reason = unsteady_reason(from, result, plugin_dir, plugins); !reason.empty()) {
      result.outcome.found = false;
      result.outcome.failure = std::move(reason);
    }
  }
  result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

SteadyResult steady_scenario(const scenarios::Scenario& s, const std::filesystem::path& plugin_dir,
                             host::PluginCache* plugins) {
  return steady_scenario(s, plugin_dir, steady_options(s), plugins);
}

}  // namespace adm1::core

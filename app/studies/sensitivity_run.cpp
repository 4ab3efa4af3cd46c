/*
 * Runs one scenario with the integrator's sensitivities switched on and records, at each sample,
 * the watched quantities and their derivatives to the given parameters. The parameters are first
 * located on their blocks, then two callbacks fill the result. on_sample stores the values and
 * leaves the effluent and influent in locals; the request's sink follows it for the same sample
 * and reads them. Derivatives of effluent signals are taken as delivered, while those of plant
 * figures are differenced here.
 */
#include "app/studies/sensitivity_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/influent_source.hpp"
#include "app/core/report.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "scenarios/scenario_values.hpp"

namespace adm1::studies {
namespace {

// A plant figure's derivative by central differences of its pure formula
// along the effluent's derivative and the parameter together, with a step of
// this much of the parameter's magnitude.
constexpr double kFigureStep = 1e-6;

}  // namespace

SensitivityRun run_with_sensitivities(const scenarios::Scenario& s,
                                      std::span<const Quantity> quantities,
                                      std::span<const ScenarioNumber> parameters,
                                      const RunContext& context, std::vector<double> sample_times,
                                      std::vector<double> initial) {
  if (s.run.model != scenarios::Formulation::ode) {
    throw std::invalid_argument(
        fmt::format("forward sensitivities follow the ode formulation only: the solver blocks "
                    "of {} hold their states between the integrator's steps",
                    s.run.model == scenarios::Formulation::dae_ph ? "dae-ph" : "dae-ph-h2"));
  }
  host::SensitivityRequest request;
  request.initial = std::move(initial);
  std::vector<double> magnitudes;
  for (const ScenarioNumber& p : parameters) {
    auto located = core::block_parameter(s, p.table, p.name, p.label());
    if (!located) {
      throw std::invalid_argument(
          fmt::format("{} is no block parameter: the sensitivities "
                      "follow [parameters] and [volumes] only",
                      p.label()));
    }
    // The order of `parameters` is kept, since the index k stands for the same parameter in the
    // request, in `magnitudes` and in the rows of derivatives.
    request.parameters.push_back(std::move(*located));
    const double value = scenarios::value_by_name(s, p.table, p.name);
    // A zero value has no size to scale the step by, so 1 is used and the step is kFigureStep
    // itself.
    magnitudes.push_back(value != 0.0 ? std::abs(value) : 1.0);
  }
  const std::size_t np = parameters.size();
  const std::size_t nq = quantities.size();
  const bool figures =
      std::any_of(quantities.begin(), quantities.end(), [](const Quantity& q) { return q.figure; });
  host::Source influent = core::scenario_influent_source(s, context.influent);
  // The influent the digester received at the sample, for its figures'
  // derivatives.
  std::vector<double> influent_now(model::influent::kCount);

  SensitivityRun out;
  std::vector<double> last_effluent;
  const core::SampleCallback on_sample = [&](const core::Sample& sample) {
    // Copied rather than referred to, because the sink reads both after this callback has
    // returned.
    last_effluent.assign(sample.effluent.begin(), sample.effluent.end());
    influent_now.assign(sample.influent.begin(), sample.influent.end());
    std::vector<double> values(nq);
    for (std::size_t i = 0; i < nq; ++i) {
      values[i] = quantities[i].figure ? sample.figures[quantities[i].index]
                                       : sample.effluent[quantities[i].index];
    }
    const double t = sample.time;
    out.times.push_back(t);
    out.values.push_back(std::move(values));
  };
  // Follows the sample it belongs to, with the influent of its time already
  // in influent_now.
  // The figures' derivatives at the sample before, per parameter: the gas
  // totals' derivatives grow by the trapezoid of the flows' as the totals do.
  std::vector<model::PlantFigures> figures_before(np);
  std::optional<double> t_before;
  request.sink = [&](double t, const host::SampleSensitivities& d) {
    // The derivatives lie parameter after parameter: 30 outputs for 3 parameters give a width of
    // 10, and parameter 1 has entries 10 to 19.
    const std::size_t width = d.outputs.size() / np;
    std::vector<std::vector<double>> rows(nq, std::vector<double>(np, 0.0));
    for (std::size_t k = 0; k < np; ++k) {
      const std::span<const double> effluent_k = d.outputs.subspan(k * width, width);
      if (figures) {
        const double step = kFigureStep * magnitudes[k];
        // Shifts the parameter by h and the effluent by h times its derivative. The difference
        // then holds both the formula's own dependence on the parameter and the part that comes
        // through the effluent; the influent is held fixed.
        const auto figures_at = [&](double h) {
          scenarios::Scenario shifted = s;
          scenarios::value_by_name(shifted, parameters[k].table, parameters[k].name) += h;
          std::vector<double> effluent(last_effluent);
          for (std::size_t j = 0; j < width; ++j) effluent[j] += h * effluent_k[j];
          return core::scenario_figures(shifted, effluent, influent_now);
        };
        const model::PlantFigures up = figures_at(step);
        const model::PlantFigures down = figures_at(-step);
        model::PlantFigures derivative{};
        for (std::size_t j = 0; j < derivative.size(); ++j) {
          derivative[j] = (up[j] - down[j]) / (2.0 * step);
        }
        // At the first sample the totals are 0 whatever the parameter.
        if (t_before) model::accumulate_totals(derivative, figures_before[k], t - *t_before);
        // Replaced only after the totals have been accumulated, which needs the derivatives of the
        // sample before.
        figures_before[k] = derivative;
        for (std::size_t i = 0; i < nq; ++i) {
          if (quantities[i].figure) rows[i][k] = derivative[quantities[i].index];
        }
      }
      for (std::size_t i = 0; i < nq; ++i) {
        if (!quantities[i].figure) rows[i][k] = effluent_k[quantities[i].index];
      }
    }
    out.derivatives.push_back(std::move(rows));
    // Set after the loop over the parameters, since they all share one interval; set inside it,
    // the second parameter would see an interval of 0.
    t_before = t;
  };
  try {
    const core::SimulationResult result =
        core::ReadyRun(s, influent, context.plugin_dir, context.plugins.get())
            .run(on_sample, {}, context.stop, &request, std::move(sample_times));
    out.completed = result.outcome.completed;
    out.t_reached = result.outcome.t_reached;
    out.failure = result.outcome.failure;
    out.stats = result.outcome.stats;
  } catch (const std::invalid_argument&) {
    // A wrong request goes on to the caller as an exception, while any other standard exception
    // becomes a failed result that keeps the samples recorded so far.
    throw;
  } catch (const std::exception& e) {
    out.completed = false;
    out.failure = e.what();
  }
  if (!out.completed && out.failure.empty()) out.failure = "the run did not complete";
  // A sample whose sensitivities never came (the run failed there) is dropped.
  out.times.resize(out.derivatives.size());
  // Values are stored before the derivatives of the same sample, so surplus entries are at the end
  // and the cut leaves the rest aligned.
  out.values.resize(out.derivatives.size());
  return out;
}

}  // namespace adm1::studies

// A 200-day run of each formulation from the default scenario, the way
// `adm1 run` does it. Counters beside the time: integrator steps (the major
// steps), right-hand-side evaluations (difference-quotient Jacobians
// included), Jacobian evaluations, and for the DAE formulations the Newton
// steps each solver update takes on average.
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "bench/support/markdown_main.hpp"
#include "host/diagram.hpp"
#include "model/charge_balance.hpp"
#include "model/layout.hpp"
#include "model/newton.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "scenarios/scenario.hpp"
#include "solvers/hydrogen_balance.hpp"

namespace {

using adm1::scenarios::Formulation;

namespace ab = adm1::model::charge_balance;
namespace h2 = adm1::solvers::hydrogen_solver;

const std::filesystem::path kPlugins = ADM1_PLUGIN_DIR;

// Newton steps the solver updates of one major step take: the same iteration
// the blocks run, on copies of their states and the digester's effluent of
// that step, just before the host runs the updates themselves.
struct NewtonCount {
  long acid_base_steps = 0;
  long hydrogen_steps = 0;
  long updates = 0;
};

adm1::host::StepObserver count_newton(const adm1::scenarios::Scenario& s, Formulation model,
                                      NewtonCount& count) {
  const adm1::model::Parameters p = adm1::model::load_parameters(s.parameters.data());
  const auto K = adm1::model::acid_constants(p, adm1::model::temperature_factor(p));
  const double V_liq = s.volumes[adm1::model::volume::V_liq];
  return [=, &count](double /*t*/, adm1::host::Diagram& diagram) {
    const auto effluent = diagram.block(std::string(adm1::core::kDigesterLabel)).output();
    const auto at = [&](std::size_t i) { return effluent[i]; };
    ++count.updates;
    auto& acid_base = diagram.block(std::string(adm1::core::kAcidBaseLabel));
    std::vector<double> x(acid_base.disc_states().begin(), acid_base.disc_states().end());
    const ab::Totals totals = ab::totals_from_effluent(at);
    count.acid_base_steps += adm1::model::newton_raphson(
        x, [&](std::span<double> y) { return ab::Equ(K, totals, y); },
        [&](std::span<const double> y) { return ab::gradEqu(K, totals, y); });
    if (model != Formulation::dae_ph_h2) return;
    auto& hydrogen = diagram.block(std::string(adm1::core::kHydrogenLabel));
    std::vector<double> z(hydrogen.disc_states().begin(), hydrogen.disc_states().end());
    const h2::Inputs inputs = h2::inputs_from_effluent(p, at, V_liq);
    count.hydrogen_steps += adm1::model::newton_raphson(
        z, [&](std::span<double> y) { return h2::Equ(p, inputs, y); },
        [&](std::span<const double> y) { return h2::gradEqu(p, inputs, y); });
  };
}

void BM_Run200Days(benchmark::State& state, Formulation model) {
  adm1::scenarios::Scenario s = adm1::scenarios::default_scenario();
  s.run.model = model;
  adm1::core::SimulationResult result;
  for (auto _ : state) {
    result = adm1::core::simulate_scenario(s, adm1::core::constant_influent(s), kPlugins);
    benchmark::DoNotOptimize(result.last_effluent.data());
  }
  if (!result.outcome.completed) {
    state.SkipWithError(result.outcome.failure.c_str());
    return;
  }
  const auto& stats = result.outcome.stats;
  state.counters["steps"] = static_cast<double>(stats.steps);
  state.counters["rhs_evals"] = static_cast<double>(stats.rhs_evals);
  state.counters["jac_evals"] = static_cast<double>(stats.jac_evals);
  if (model == Formulation::ode) return;

  // One more run, outside the timing, to count the Newton steps.
  NewtonCount count;
  (void)adm1::core::simulate_scenario(s, adm1::core::constant_influent(s), kPlugins, {},
                                      count_newton(s, model, count));
  const double updates = static_cast<double>(count.updates);
  state.counters["newton_acid_base"] = static_cast<double>(count.acid_base_steps) / updates;
  if (model == Formulation::dae_ph_h2) {
    state.counters["newton_hydrogen"] = static_cast<double>(count.hydrogen_steps) / updates;
  }
}

BENCHMARK_CAPTURE(BM_Run200Days, ode, Formulation::ode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run200Days, dae_ph, Formulation::dae_ph)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run200Days, dae_ph_h2, Formulation::dae_ph_h2)->Unit(benchmark::kMillisecond);

}  // namespace

ADM1_BENCHMARK_MAIN()

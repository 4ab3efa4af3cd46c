// The steady state of the default scenario solved directly, for each
// formulation, as `adm1 steady` does it (plug-ins loaded, diagram built,
// Newton from the default start state); and from the washed-out start at a
// flow of 20000 m3/d, where pseudo-transient continuation does the work.
// Counters: Newton iterations, pseudo-time steps and residual evaluations.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "app/core/steady.hpp"
#include "bench/support/markdown_main.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace {

using adm1::scenarios::Formulation;

const std::filesystem::path kPlugins = ADM1_PLUGIN_DIR;

void solve(benchmark::State& state, const adm1::scenarios::Scenario& s) {
  adm1::core::SteadyResult result;
  for (auto _ : state) {
    result = adm1::core::steady_scenario(s, kPlugins);
    if (!result.outcome.found) throw std::runtime_error(result.outcome.failure);
    benchmark::DoNotOptimize(result.effluent.data());
  }
  state.counters["newton_iterations"] = static_cast<double>(result.outcome.newton_iterations);
  state.counters["pseudo_steps"] = static_cast<double>(result.outcome.pseudo_steps);
  state.counters["residual_evals"] = static_cast<double>(result.outcome.residual_evals);
}

void BM_SteadyDefault(benchmark::State& state, Formulation model) {
  adm1::scenarios::Scenario s = adm1::scenarios::default_scenario();
  s.run.model = model;
  solve(state, s);
}

void BM_SteadyWashout(benchmark::State& state) {
  adm1::scenarios::Scenario s = adm1::scenarios::default_scenario();
  s.influent[adm1::model::influent::Q_D] = 20000.0;
  solve(state, s);
}

BENCHMARK_CAPTURE(BM_SteadyDefault, ode, Formulation::ode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SteadyDefault, dae_ph, Formulation::dae_ph)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SteadyDefault, dae_ph_h2, Formulation::dae_ph_h2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyWashout)->Unit(benchmark::kMillisecond);

}  // namespace

ADM1_BENCHMARK_MAIN()

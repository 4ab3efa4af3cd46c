// The integrator's choices, measured on the ODE digester's default 200-day
// run and on the example year: the blocks' Jacobians with KLU against
// difference quotients with the dense solver, and how many steps CVODE keeps
// one Newton matrix (argument 1) and one Jacobian (argument 2; 0 for both is
// the engine's choice). Counters: steps, right-hand sides, Jacobians,
// Newton-matrix setups, error-test and nonlinear-solver failures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "app/formats/scenario_file.hpp"
#include "bench/support/markdown_main.hpp"
#include "host/diagram.hpp"
#include "host/simulator.hpp"
#include "scenarios/scenario.hpp"

namespace {

const std::filesystem::path kPlugins = ADM1_PLUGIN_DIR;
const std::filesystem::path kYear = std::filesystem::path(__FILE__).parent_path().parent_path() /
                                    "scenarios" / "examples" / "year.toml";

enum class Case { default_run, example_year };

adm1::scenarios::Scenario scenario_of(Case c) {
  const adm1::scenarios::Scenario base = adm1::scenarios::default_scenario();
  return c == Case::default_run ? base : adm1::formats::read_scenario_file(kYear, base);
}

void run(benchmark::State& state, Case c, bool block_jacobians) {
  const adm1::scenarios::Scenario s = scenario_of(c);
  adm1::host::Settings settings = adm1::core::engine_settings(s.run);
  settings.block_jacobians = block_jacobians;
  settings.linear_setup_every = state.range(0);
  settings.jacobian_every = state.range(1);
  adm1::host::Outcome outcome;
  for (auto _ : state) {
    state.PauseTiming();
    adm1::host::Diagram diagram;
    adm1::core::build_standard_diagram(diagram, s, s.run.model, adm1::core::influent_source(s),
                                       kPlugins);
    state.ResumeTiming();
    outcome = adm1::host::simulate(diagram, settings,
                                   adm1::host::Probe{std::string(adm1::core::kDigesterLabel)}, {});
    benchmark::DoNotOptimize(outcome.t_reached);
  }
  if (!outcome.completed) {
    state.SkipWithError(outcome.failure.c_str());
    return;
  }
  const adm1::host::Stats& st = outcome.stats;
  state.counters["steps"] = static_cast<double>(st.steps);
  state.counters["rhs"] = static_cast<double>(st.rhs_evals);
  state.counters["jac"] = static_cast<double>(st.jac_evals);
  state.counters["setups"] = static_cast<double>(st.lin_setups);
  state.counters["etf"] = static_cast<double>(st.error_test_failures);
  state.counters["ncf"] = static_cast<double>(st.nonlinear_failures);
}

void BM_Default200Days_Sparse(benchmark::State& state) { run(state, Case::default_run, true); }
void BM_Default200Days_Differences(benchmark::State& state) {
  run(state, Case::default_run, false);
}
void BM_ExampleYear_Sparse(benchmark::State& state) { run(state, Case::example_year, true); }
void BM_ExampleYear_Differences(benchmark::State& state) { run(state, Case::example_year, false); }

// {setup every, Jacobian every}: the engine's choice, CVODE's defaults (20,
// 51), and fresher matrices down to a new Jacobian at every step.
void frequencies(benchmark::internal::Benchmark* b) {
  for (const auto& [setup, jacobian] :
       {std::pair{0, 0}, {20, 51}, {20, 1}, {20, 5}, {10, 10}, {5, 5}, {1, 1}}) {
    b->Args({setup, jacobian});
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Default200Days_Sparse)->Apply(frequencies);
BENCHMARK(BM_Default200Days_Differences)->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExampleYear_Sparse)->Apply(frequencies);
BENCHMARK(BM_ExampleYear_Differences)->Args({0, 0})->Unit(benchmark::kMillisecond);
ADM1_BENCHMARK_MAIN()

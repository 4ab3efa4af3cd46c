// The engine's own cost per major step, with blocks that do next to nothing:
// gathering inputs, calling outputs and updates in order, the integrator's
// bookkeeping and sampling. The fixture plug-ins come from the engine tests.
#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <span>
#include <string>

#include "bench/support/markdown_main.hpp"
#include "host/diagram.hpp"
#include "host/plugin.hpp"
#include "host/simulator.hpp"

namespace {

using adm1::host::Diagram;
using adm1::host::Plugin;

const char* const kFixtureDir = ADM1_PLUGIN_DIR "/test-plugins";

std::vector<mxArray> column_params(std::initializer_list<std::vector<double>> each) {
  std::vector<mxArray> out;
  for (const auto& values : each) out.emplace_back(values);
  return out;
}

// A source, a one-state lag and a hold behind it; with `continuous` false
// the lag is left out and time moves from output to output.
void build(Diagram& d, bool continuous) {
  d.add_source(adm1::host::Source{.label = "s",
                                  .width = 1,
                                  .values = [](double t, std::span<double> out) { out[0] = t; },
                                  .breakpoints = {}});
  const auto hold = std::make_shared<const Plugin>(kFixtureDir, "hold");
  d.add_block("hold", hold, column_params({{0, 0}}));
  if (continuous) {
    d.add_block("lag", std::make_shared<const Plugin>(kFixtureDir, "decay"),
                column_params({{0}, {1}}));
    d.connect({.from = "s", .from_element = 0, .to = "lag", .to_element = 0, .width = 1});
    d.connect({.from = "lag", .from_element = 0, .to = "hold", .to_element = 0, .width = 1});
  } else {
    d.connect({.from = "s", .from_element = 0, .to = "hold", .to_element = 0, .width = 1});
  }
}

void run(benchmark::State& state, bool continuous) {
  Diagram d;
  try {
    build(d, continuous);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());  // the engine tests' fixtures are not built
    return;
  }
  adm1::host::Settings settings;
  settings.t_end = 100.0;                            // d
  settings.output_every = continuous ? 10.0 : 0.01;  // d
  settings.max_step = 0.01;                          // d, so that the lag takes ~10^4 steps
  long major_steps = 0;
  for (auto _ : state) {
    long steps = 0;
    const auto outcome = adm1::host::simulate(
        d, settings, adm1::host::Probe{"hold"},
        [](double /*t*/, std::span<const double> v) { benchmark::DoNotOptimize(v.data()); },
        [&](double /*t*/, Diagram& /*d*/) { ++steps; });
    if (!outcome.completed) state.SkipWithError(outcome.failure.c_str());
    major_steps += steps;
  }
  state.counters["major_steps"] =
      benchmark::Counter(static_cast<double>(major_steps), benchmark::Counter::kAvgIterations);
  state.counters["time_per_major_step"] = benchmark::Counter(
      static_cast<double>(major_steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MajorStepIntegrated(benchmark::State& state) { run(state, true); }
void BM_MajorStepDiscreteOnly(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_MajorStepIntegrated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MajorStepDiscreteOnly)->Unit(benchmark::kMillisecond);

}  // namespace

ADM1_BENCHMARK_MAIN()

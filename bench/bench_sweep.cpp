// A Monte Carlo sweep of 1,000 runs of 200 days from the default scenario
// (k_dis and k_m_ac uniform within 20 % of their values), the way `adm1
// sweep` runs it: every run isolated, its row formatted and put in order.
// BM_Sweep/N times it on N threads; BM_ParallelEfficiency runs it on one
// thread and then on all cores and reports the efficiency
// T_1 / (cores * T_cores), and beside it the cores the process obtained (its
// CPU time over the wall time): on a shared machine that is the figure the
// efficiency has to be read against.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "app/studies/plan.hpp"
#include "app/studies/runner.hpp"
#include "app/studies/sweep_file.hpp"
#include "app/studies/table.hpp"
#include "bench/support/markdown_main.hpp"
#include "bench/support/monte_carlo_study.hpp"

namespace {

using adm1::studies::Plan;

// Seconds for the whole table on `jobs` threads; its size goes to `bytes`.
double sweep_seconds(const Plan& plan, const adm1::studies::RunContext& context, std::size_t jobs,
                     std::size_t& bytes) {
  const auto start = std::chrono::steady_clock::now();
  std::string table = adm1::studies::table_header(plan.study());
  adm1::studies::OrderedRows rows(plan.runs(), [&table](const std::string& row) { table += row; });
  adm1::studies::for_each_index(plan.runs(), jobs, [&](std::size_t i) {
    rows.put(i, adm1::studies::table_row(plan, i, context));
  });
  bytes = table.size();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Sweep(benchmark::State& state) {
  const Plan plan(adm1::studies::parse_sweep(adm1::bench::kMonteCarloStudy, "bench", "."));
  const auto context = adm1::studies::make_context(plan.study().base, ADM1_PLUGIN_DIR);
  const auto jobs = static_cast<std::size_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.SetIterationTime(sweep_seconds(plan, context, jobs, bytes));
  }
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(plan.runs()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["table_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Sweep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<long>(adm1::studies::all_cores()))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ParallelEfficiency(benchmark::State& state) {
  const Plan plan(adm1::studies::parse_sweep(adm1::bench::kMonteCarloStudy, "bench", "."));
  const auto context = adm1::studies::make_context(plan.study().base, ADM1_PLUGIN_DIR);
  const std::size_t cores = adm1::studies::all_cores();
  std::size_t bytes = 0;
  double serial = 0.0;
  double parallel = 0.0;
  double parallel_cpu = 0.0;
  for (auto _ : state) {
    serial = sweep_seconds(plan, context, 1, bytes);
    const std::clock_t cpu_start = std::clock();
    parallel = sweep_seconds(plan, context, cores, bytes);
    parallel_cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    state.SetIterationTime(serial + parallel);
  }
  state.counters["cores_obtained"] = parallel_cpu / parallel;
  state.counters["cores"] = static_cast<double>(cores);
  state.counters["serial_s"] = serial;
  state.counters["parallel_s"] = parallel;
  state.counters["efficiency"] = serial / (static_cast<double>(cores) * parallel);
}
BENCHMARK(BM_ParallelEfficiency)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

ADM1_BENCHMARK_MAIN()

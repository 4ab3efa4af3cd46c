// One solver update on a healthy digester's effluent (the default start
// state), through the host contract as the engine calls it. The counter
// newton_steps is the number of Newton steps that update takes: "cold" starts
// from the scenario's start values, as the first update of a run does; "warm"
// from the previous solution, as every later update does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/support/markdown_main.hpp"
#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "model/charge_balance.hpp"
#include "model/layout.hpp"
#include "model/newton.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "scenarios/scenario.hpp"
#include "solvers/hydrogen_balance.hpp"

namespace {

namespace eff = adm1::model::effluent;
namespace st = adm1::model::state;
using adm1::scenarios::Scenario;

// Unscoped, so the values convert straight to the integer arguments of Arg() and compare directly
// with state.range(0).
enum Start : int { kCold = 0, kWarm = 1 };

// The effluent of a digester at the default start state, as far as the
// solvers read it.
std::vector<double> effluent_of(const Scenario& s) {
  // Entries not assigned below stay zero.
  std::vector<double> u(adm1::model::kEffluentWidthH2, 0.0);
  // One index serves both arrays, so the liquid states must come first, and in the same order, in
  // the state and in the effluent.
  for (std::size_t i = 0; i < adm1::model::kLiquidCount; ++i) u[i] = s.initial_state[i];
  u[eff::Q_D] = s.influent[adm1::model::influent::Q_D];
  u[eff::S_H_ion] = s.acid_base_start[adm1::model::acid_base::S_H_ion];
  u[eff::S_gas_h2] = s.initial_state[st::S_gas_h2];
  u[eff::S_h2_in] = s.influent[adm1::model::influent::S_h2];
  return u;
}

// Steps the scheme takes from `start` with the residual and slope the block
// uses; the block itself does not tell.
template <typename Residual, typename Slope>
int steps_from(std::vector<double> start, int repeats, Residual Equ, Slope gradEqu) {
  // `start` is this function's own copy and is kept between repeats, so each repeat begins where
  // the one before ended, and only the last count is returned. With repeats = 1 that is the cold
  // count; with 2 the first solve only prepares the start and the second gives the warm count.
  int steps = 0;
  for (int r = 0; r < repeats; ++r) steps = adm1::model::newton_raphson(start, Equ, gradEqu);
  return steps;
}

std::unique_ptr<adm1::host::BlockInstance> block_for(const std::string& name,
                                                     std::vector<mxArray> params,
                                                     const std::vector<double>& u) {
  auto block = std::make_unique<adm1::host::BlockInstance>(
      std::make_shared<const adm1::host::Plugin>(ADM1_PLUGIN_DIR, name), std::move(params));
  block->initialize_conditions();
  const std::span<double> port = block->input();
  // The port's width sets how many values are copied, so `u` must be at least that long. The input
  // is written once and stays constant for every update that follows.
  std::copy_n(u.begin(), port.size(), port.begin());
  return block;
}

void run_updates(benchmark::State& state, adm1::host::BlockInstance& block,
                 const std::vector<double>& start, bool warm) {
  // One untimed update puts a solution in the discrete states, so even the first timed update is a
  // warm one.
  if (warm) block.update(0.0);
  const std::span<double> x = block.disc_states();
  for (auto _ : state) {
    // The solver's result overwrites its own starting point, so a cold run has to restore it
    // before each update. This small copy falls inside the timed loop and counts towards the cold
    // time.
    if (!warm) std::copy(start.begin(), start.end(), x.begin());
    block.update(0.0);
    benchmark::DoNotOptimize(x.data());
    // Makes the compiler treat the states as read elsewhere, so their writes cannot be dropped or
    // carried over to the next pass.
    benchmark::ClobberMemory();
  }
}

void BM_AcidBaseUpdate(benchmark::State& state) {
  const bool warm = state.range(0) == kWarm;
  const Scenario s = adm1::scenarios::default_scenario();
  const std::vector<double> u = effluent_of(s);
  const std::vector<double> start(s.acid_base_start.begin(), s.acid_base_start.end());
  const std::vector<double> parameters(s.parameters.begin(), s.parameters.end());
  // An exception from loading the plug-in or from the solver marks this benchmark as skipped with
  // its message, and the others still run.
  try {
    const auto block = block_for("acid_base_solver",
                                 {mxArray(start), mxArray(std::vector<double>(parameters))}, u);
    namespace solver = adm1::model::charge_balance;
    const adm1::model::Parameters p = adm1::model::load_parameters(parameters.data());
    const adm1::model::AcidConstants K =
        adm1::model::acid_constants(p, adm1::model::temperature_factor(p));
    const solver::Totals t = solver::totals_from_effluent([&u](eff::Index i) { return u[i]; });
    // Counted outside the timed loop on a separate copy of the start values, so it neither adds to
    // the measured time nor moves the block's states.
    state.counters["newton_steps"] = steps_from(
        start, warm ? 2 : 1, [&](std::span<double> x) { return solver::Equ(K, t, x); },
        [&](std::span<const double> x) { return solver::gradEqu(K, t, x); });
    run_updates(state, *block, start, warm);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
// Registers two runs, shown as warm:0 and warm:1.
BENCHMARK(BM_AcidBaseUpdate)->ArgName("warm")->Arg(kCold)->Arg(kWarm);

void BM_HydrogenUpdate(benchmark::State& state) {
  const bool warm = state.range(0) == kWarm;
  const Scenario s = adm1::scenarios::default_scenario();
  const std::vector<double> u = effluent_of(s);
  const std::vector<double> start(s.hydrogen_start.begin(), s.hydrogen_start.end());
  const std::vector<double> parameters(s.parameters.begin(), s.parameters.end());
  // Goes both to the block, as a one-element parameter, and to the inputs of the step count, so
  // the two solve the same problem.
  const double V_liq = s.volumes[adm1::model::volume::V_liq];  // m3
  try {
    const auto block = block_for("hydrogen_solver",
                                 {mxArray(start), mxArray(std::vector<double>(parameters)),
                                  mxArray(std::vector<double>{V_liq})},
                                 u);
    namespace solver = adm1::solvers::hydrogen_solver;
    const adm1::model::Parameters p = adm1::model::load_parameters(parameters.data());
    // The inputs depend on the effluent, the parameters and the volume but not on the iterate, so
    // they are gathered once and captured by both functions below.
    const solver::Inputs in = solver::inputs_from_effluent(
        p, [&u](eff::Index i) { return u[i]; }, V_liq);
    state.counters["newton_steps"] = steps_from(
        start, warm ? 2 : 1, [&](std::span<double> x) { return solver::Equ(p, in, x); },
        [&](std::span<const double> x) { return solver::gradEqu(p, in, x); });
    run_updates(state, *block, start, warm);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_HydrogenUpdate)->ArgName("warm")->Arg(kCold)->Arg(kWarm);

}  // namespace

ADM1_BENCHMARK_MAIN()

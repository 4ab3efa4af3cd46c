// The default digester run through the engine: the healthy steady state it
// reaches, the mass it conserves there, and the three formulations agreeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/formulation.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/balances.hpp"
#include "tests/app/trajectory.hpp"

namespace adm1 {
namespace {

using scenarios::Formulation;

namespace e = model::effluent;

// Long enough that the slowest modes (inerts and biomass, washed out over a
// 20-day retention time) have died away far below 1e-6.
constexpr double kSettleDays = 1500.0;
// How long the DAE formulations run on from the ODE digester's steady state:
// ten retention times, enough for a different steady state of their own to
// show.
constexpr double kRunOnDays = 200.0;

std::string model_label(const ::testing::TestParamInfo<Formulation>& info) {
  std::string name(core::formulation(info.param).name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

const adm1::testing::Settled& settled() {
  static const adm1::testing::Settled s = adm1::testing::settle_default(kSettleDays);
  return s;
}

TEST(DefaultScenario, ReachesAHealthyDigesterIn200Days) {
  const auto tr = adm1::testing::run_trajectory(scenarios::default_scenario());
  ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
  EXPECT_DOUBLE_EQ(tr.result.last_sample_time, 200.0);
  const auto& y = tr.result.last_effluent;
  EXPECT_NEAR(y[e::pH], 7.47, 0.01);
  EXPECT_NEAR(y[e::q_gas_norm], 2950.0, 0.01 * 2950.0);  // m3/d
  // One sample per day, 0 and 200 included.
  EXPECT_EQ(tr.times.size(), 201U);
}

// The ODE digester from the default start, the DAE formulations from where it
// settled; each at rtol 1e-8 for as long as it takes to be steady.
adm1::testing::Trajectory steady_run(Formulation m, double rtol, double atol) {
  if (m == Formulation::ode) {
    return adm1::testing::run_trajectory(adm1::testing::with_run(
        scenarios::default_scenario(), m, kSettleDays, kSettleDays, rtol, atol));
  }
  return adm1::testing::run_trajectory(
      adm1::testing::with_run(settled().scenario, m, kRunOnDays, kRunOnDays, rtol, atol));
}

class SteadyState : public ::testing::TestWithParam<Formulation> {};

// What enters with the influent leaves with the effluent and the gas: COD,
// nitrogen and carbon, each to 1e-6 of its inflow.
TEST_P(SteadyState, ConservesCodNitrogenAndCarbon) {
  ASSERT_TRUE(settled().result.outcome.completed) << settled().result.outcome.failure;
  const auto tr = steady_run(GetParam(), 1e-8, 1e-12);
  ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
  const scenarios::Scenario s = scenarios::default_scenario();
  const model::Parameters p = model::load_parameters(s.parameters.data());
  const auto in = adm1::testing::influent_flux(p, s.influent);
  const auto out = adm1::testing::effluent_flux(p, tr.result.last_effluent);
  EXPECT_LT(std::abs(out.cod - in.cod) / in.cod, 1e-6) << in.cod << " kg COD/d in";
  EXPECT_LT(std::abs(out.nitrogen - in.nitrogen) / in.nitrogen, 1e-6)
      << in.nitrogen << " kmole N/d in";
  EXPECT_LT(std::abs(out.carbon - in.carbon) / in.carbon, 1e-6) << in.carbon << " kmole C/d in";
}

// The DAE formulations carry the acid-base and hydrogen balances as
// algebraic equations; at steady state they must stay where the fully
// kinetic digester settled, every effluent element to 1e-6. The ODE digester
// itself shows that it had settled.
TEST_P(SteadyState, StaysWhereTheOdeDigesterSettled) {
  ASSERT_TRUE(settled().result.outcome.completed) << settled().result.outcome.failure;
  const auto tr = adm1::testing::run_trajectory(adm1::testing::with_run(
      settled().scenario, GetParam(), kRunOnDays, kRunOnDays, 1e-10, 1e-14));
  ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
  const auto& x = settled().effluent;
  const auto& y = tr.result.last_effluent;
  ASSERT_EQ(y.size(), core::formulation(GetParam()).effluent_width);
  for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
    const double tolerance = std::max(1e-6 * std::abs(x[i]), 1e-12);
    EXPECT_NEAR(y[i], x[i], tolerance) << e::kSignals[i].name;
  }
}

// The same from the default start, through its transient, at the default
// tolerances: the three meet at one steady state.
TEST_P(SteadyState, ReachesTheOdeSteadyStateFromTheDefaultStart) {
  ASSERT_TRUE(settled().result.outcome.completed) << settled().result.outcome.failure;
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.model = GetParam();
  s.run.days = kSettleDays;
  s.run.every = 100.0;
  const auto tr = adm1::testing::run_trajectory(s);
  ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
  const auto& x = settled().effluent;
  const auto& y = tr.result.last_effluent;
  for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
    const double tolerance = std::max(1e-6 * std::abs(x[i]), 1e-12);
    EXPECT_NEAR(y[i], x[i], tolerance) << e::kSignals[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Formulations, SteadyState,
                         ::testing::Values(Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2),
                         model_label);

}  // namespace
}  // namespace adm1

// Runs that continue where another ended: 200 days and then 100 more from
// the first run's final state give the 300-day run, for every formulation.
#include "app/core/continuation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/formulation.hpp"
#include "app/core/influent_source.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"
#include "text/input_error.hpp"

namespace adm1 {
namespace {

using scenarios::Model;

namespace e = model::effluent;
using ::testing::HasSubstr;

std::string model_label(const ::testing::TestParamInfo<Model>& info) {
  std::string name(core::formulation(info.param).name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class Continuation : public ::testing::TestWithParam<Model> {};

// A flow step up at day 210 and back at day 260, ramped over half a day: the
// continued run must read the influent from its own start time on.
host::Source stepped_flow(const scenarios::Scenario& s) {
  scenarios::InfluentTable table;
  table.columns = {model::influent::Q_D};
  table.times = {0.0, 210.0, 210.5, 260.0, 260.5};
  table.values = {170.0, 170.0, 250.0, 250.0, 170.0};
  return core::table_influent_source(std::move(table), s.influent, s.influent_scale);
}

// The integrator restarts at day 200 and forgets its history, so the two
// agree within its tolerance, not bit for bit: ten times rtol for the ODE
// digester; the DAE formulations' lagged solver values show as local error,
// and through a flow step their global error grows to a few hundred times rtol
// (bench/work_precision.py).
TEST_P(Continuation, TwoHundredDaysThenOneHundredIsThreeHundred) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.model = GetParam();
  s.run.every = 50.0;
  s.run.days = 300.0;
  const auto whole = adm1::testing::run_trajectory(s, stepped_flow(s));
  s.run.days = 200.0;
  const auto first = adm1::testing::run_trajectory(s, stepped_flow(s));
  ASSERT_TRUE(whole.result.outcome.completed) << whole.result.outcome.failure;
  ASSERT_TRUE(first.result.outcome.completed) << first.result.outcome.failure;

  scenarios::Scenario next =
      core::with_start_from(s, first.result.last_effluent, first.result.last_states);
  next.run.start = first.result.last_sample_time;
  next.run.days = 100.0;
  const auto rest = adm1::testing::run_trajectory(next, stepped_flow(next));
  ASSERT_TRUE(rest.result.outcome.completed) << rest.result.outcome.failure;
  EXPECT_EQ(rest.times, (std::vector<double>{200, 250, 300}));

  const double tolerance = (GetParam() == Model::ode ? 10.0 : 300.0) * core::effective_rtol(s.run);
  const auto& x = whole.result.last_effluent;
  const auto& y = rest.result.last_effluent;
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double scale = std::max(std::abs(x[i]), 1e-6);
    EXPECT_NEAR(y[i], x[i], tolerance * scale) << e::kSignals[i].name;
  }
  // The step shows: the run did not just sit at a steady state.
  EXPECT_GT(std::abs(rest.samples[1][e::q_gas_norm] - first.result.last_effluent[e::q_gas_norm]),
            100.0);
}

INSTANTIATE_TEST_SUITE_P(Formulations, Continuation,
                         ::testing::Values(Model::ode, Model::dae_ph, Model::dae_ph_h2),
                         model_label);

}  // namespace
}  // namespace adm1

// A step in an influent table (two rows at one time) through the engine: the
// run with the step is the run up to the step followed by a fresh run from
// its end state on the new influent, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/core/influent_source.hpp"
#include "app/formats/influent_csv.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"

namespace adm1 {
namespace {

namespace e = model::effluent;
namespace in = model::influent;

TEST(InfluentStep, IsReproducedExactlyAtItsTime) {
  // A load and flow step at day 5: 170 to 250 m3/d, twice the carbohydrates.
  scenarios::Scenario s = adm1::testing::with_run(scenarios::default_scenario(),
                                                  scenarios::Model::ode, 10.0, 1.0, 1e-8, 1e-12);
  const scenarios::InfluentTable table = formats::parse_influent_csv(
      "time,Q_D,X_ch\n0,170,5\n5,170,5\n5,250,10\n10,250,10\n", "step.csv");
  const auto stepped = adm1::testing::run_trajectory(
      s, core::table_influent_source(table, s.influent, s.influent_scale));
  ASSERT_TRUE(stepped.result.outcome.completed) << stepped.result.outcome.failure;
  ASSERT_EQ(stepped.times.size(), 11U);

  scenarios::Scenario before = s;
  before.run.days = 5.0;
  const auto first = adm1::testing::run_trajectory(before);
  ASSERT_TRUE(first.result.outcome.completed) << first.result.outcome.failure;
  scenarios::Scenario after = s;
  after.run.start = 5.0;
  after.run.days = 5.0;
  after.influent[in::Q_D] = 250.0;
  after.influent[in::X_ch] = 10.0;
  std::copy(first.result.last_states.begin(), first.result.last_states.end(),
            after.initial_state.begin());
  const auto second = adm1::testing::run_trajectory(after);
  ASSERT_TRUE(second.result.outcome.completed) << second.result.outcome.failure;

  // Up to the step the runs are one computation; at day 5 the stepped run's
  // sample already carries the new influent, as the fresh run's first does.
  for (std::size_t k = 0; k <= 5; ++k) {
    SCOPED_TRACE("t = " + std::to_string(stepped.times[k]));
    EXPECT_EQ(stepped.states[k], first.states[k]);
  }
  EXPECT_EQ(stepped.samples[4][e::Q_D], 170.0);
  EXPECT_EQ(stepped.samples[5][e::Q_D], 250.0);
  EXPECT_EQ(stepped.samples[5][e::X_ch], first.samples[5][e::X_ch]);
  for (std::size_t k = 5; k <= 10; ++k) {
    SCOPED_TRACE("t = " + std::to_string(stepped.times[k]));
    EXPECT_EQ(stepped.times[k], second.times[k - 5]);
    for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
      const double x = second.samples[k - 5][i];
      EXPECT_NEAR(stepped.samples[k][i], x, 1e-12 * std::abs(x)) << e::kSignals[i].name;
    }
  }
}

}  // namespace
}  // namespace adm1

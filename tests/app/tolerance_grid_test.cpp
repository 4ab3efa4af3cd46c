// The ODE digester finishes at every tolerance a user may ask for, from loose
// to tight, on the default scenario and on the example year's varying
// influent, and lands where the tightest run does: a coarse grid of rtol and
// atol, each run against rtol 1e-10, atol 1e-14.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>

#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/scenario_file.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/support/plugins.hpp"

namespace adm1 {
namespace {

namespace e = model::effluent;

enum class Case { default_scenario, example_year };

scenarios::Scenario scenario_of(Case c) {
  const scenarios::Scenario base = scenarios::default_scenario();
  if (c == Case::default_scenario) return base;
  return formats::read_scenario_file(
      std::filesystem::path(ADM1_SOURCE_DIR) / "scenarios" / "examples" / "year.toml", base);
}

core::SimulationResult run(Case c, double rtol, double atol) {
  scenarios::Scenario s = scenario_of(c);
  s.run.model = scenarios::Formulation::ode;
  s.run.rtol = rtol;
  s.run.atol = atol;
  s.run.every = s.run.days;  // only the end is compared
  return core::simulate_scenario(s, core::influent_source(s), adm1::testing::plugin_dir());
}

// Each reference is run once per process, and only if a case needs it.
const core::SimulationResult& tightest(Case c) {
  if (c == Case::default_scenario) {
    static const core::SimulationResult result = run(c, 1e-10, 1e-14);
    return result;
  }
  static const core::SimulationResult result = run(c, 1e-10, 1e-14);
  return result;
}

using Tolerances = std::tuple<Case, double, double>;  // case, rtol, atol

class ToleranceGrid : public ::testing::TestWithParam<Tolerances> {};

TEST_P(ToleranceGrid, FinishesAndAgreesWithTheTightestRun) {
  const auto [c, rtol, atol] = GetParam();
  const core::SimulationResult result = run(c, rtol, atol);
  ASSERT_TRUE(result.outcome.completed) << result.outcome.failure;
  EXPECT_TRUE(result.outcome.stats.sparse_jacobian);

  const core::SimulationResult& tight = tightest(c);
  ASSERT_TRUE(tight.outcome.completed) << tight.outcome.failure;
  EXPECT_EQ(result.last_sample_time, tight.last_sample_time);
  const auto& y = result.last_effluent;
  const auto& z = tight.last_effluent;
  EXPECT_NEAR(y[e::pH], z[e::pH], 1e-3);
  for (const auto i : {e::q_gas_norm, e::S_ac, e::S_IC, e::S_IN}) {
    EXPECT_NEAR(y[i], z[i], 1e-2 * std::abs(z[i])) << e::kSignals[i].name;
  }
}

std::string label(const ::testing::TestParamInfo<Tolerances>& info) {
  const auto [c, rtol, atol] = info.param;
  const auto exponent = [](double v) { return std::to_string(-std::lround(std::log10(v))); };
  return std::string(c == Case::default_scenario ? "default" : "year") + "_rtol1e" +
         exponent(rtol) + "_atol1e" + exponent(atol);
}

INSTANTIATE_TEST_SUITE_P(
    Ode, ToleranceGrid,
    ::testing::Combine(::testing::Values(Case::default_scenario, Case::example_year),
                       ::testing::Values(1e-4, 1e-7, 1e-10), ::testing::Values(1e-6, 1e-10, 1e-14)),
    label);

// The DAE formulations' one-update lag makes their error first order, so at
// tight tolerances they take many steps; they may run out of the user's step
// limit, and then say so, but fail in no other way.
TEST(ToleranceGridDae, FailsOnlyAtTheStepLimitAndSaysSo) {
  for (const auto model : {scenarios::Formulation::dae_ph, scenarios::Formulation::dae_ph_h2}) {
    for (const double rtol : {1e-4, 1e-10}) {
      for (const double atol : {1e-6, 1e-14}) {
        SCOPED_TRACE(::testing::Message()
                     << scenarios::model_name(model) << " rtol " << rtol << " atol " << atol);
        scenarios::Scenario s = scenarios::default_scenario();
        s.run.model = model;
        s.run.rtol = rtol;
        s.run.atol = atol;
        s.run.days = 2.0;
        s.run.max_steps = 5000;
        const core::SimulationResult result =
            core::simulate_scenario(s, core::influent_source(s), adm1::testing::plugin_dir());
        if (result.outcome.completed) continue;
        EXPECT_THAT(result.outcome.failure,
                    ::testing::HasSubstr("more than 5000 integrator steps from t = "));
        EXPECT_TRUE(result.outcome.step_limit);
      }
    }
  }
}

}  // namespace
}  // namespace adm1

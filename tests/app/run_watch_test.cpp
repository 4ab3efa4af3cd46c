// What every run of the standard diagrams is watched for: effluent that is
// not finite or physically impossible, and messages that name states and
// elements as the layout does.
#include "app/core/run_watch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::core {
namespace {

using ::testing::HasSubstr;

namespace e = model::effluent;

// Checks the watch on a run from its parts up to a whole simulation. Tables drive the effluent
// check and the element lookup, one row per expectation, and two fixed pairs pin the tolerance
// taken from the run settings. The last test sends a NaN start state through simulate_scenario, so
// the fault has to come back in the result's outcome under the state's layout name.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RunWatch, RefusesEffluentThatIsNotFiniteOrImpossible) {
  struct Case {
    e::Index element;
    double value;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {e::pH, kInf, "effluent pH is inf - at t = 2.5 d, not a finite number"},
      {e::S_IN, kNaN, "effluent S_IN is nan kmole nitrogen/m3 at t = 2.5 d, not a finite"},
      {e::P_gas, -5e8, "effluent P_gas is -5e+08 bar at t = 2.5 d: a pressure cannot be negative"},
      {e::S_nh3, -293, "effluent S_nh3 is -293 kmole nitrogen/m3 at t = 2.5 d: a concentration"},
      {e::Q_D, -1, "effluent Q_D is -1 m3/d at t = 2.5 d: a flow cannot be negative"},
      {e::q_gas_norm, -1e-3, "a flow cannot be negative (tolerance 1e-06)"},
      {e::S_cat, -1e-3, "a concentration cannot be negative"},
      {e::S_ac, -kInf, "effluent S_ac is -inf kg COD/m3 at t = 2.5 d, not a finite number"},
      {e::S_fa, -kNaN, "at t = 2.5 d, not a finite number"},
      // Rounding below zero is not physics.
      {e::S_h2, -1e-7, ""},
      {e::S_su, -0.0, ""},
      {e::X_I, std::numeric_limits<double>::max(), ""},
      // pH, temperature and the passed-on elements may take any finite value.
      {e::T_D, -5, ""},
      {e::pass_1, -1e9, ""},
  };
  // All ones are finite and positive, so the one element overwritten in each case is the only
  // possible cause of a fault.
  const std::vector<double> healthy(e::kCount, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(e::kSignals[c.element].name);
    std::vector<double> y = healthy;
    y[c.element] = c.value;
    // 2.5 is the time the messages quote and 1e-6 the tolerance for negative values: S_h2 at -1e-7
    // passes, S_cat at -1e-3 does not. The -inf row expects the not-finite message, so that check
    // has to win over the sign check.
    const auto fault = impossible_effluent(y, e::kSignals, 2.5, 1e-6);
    if (c.message.empty()) {
      EXPECT_EQ(fault, std::nullopt);
    } else {
      // Ends the test on an empty optional, because dereferencing it in the next check would be
      // undefined.
      ASSERT_TRUE(fault.has_value());
      EXPECT_THAT(*fault, HasSubstr(c.message));
    }
  }
  EXPECT_EQ(impossible_effluent(healthy, e::kSignals, 0, 1e-6), std::nullopt);
}

TEST(RunWatch, ToleranceFollowsTheAbsoluteTolerance) {
  scenarios::RunSettings run;
  run.atol = 1e-8;
  // The tolerance is not a fixed multiple of atol: 1e-8 gives 1e-6, a hundred times as much, while
  // 1e-4 gives 1e-3, only ten times.
  EXPECT_EQ(negative_tolerance(run), 1e-6);
  run.atol = 1e-4;
  EXPECT_EQ(negative_tolerance(run), 1e-3);
}

TEST(RunWatch, NamesTheElementsOfEveryStandardBlock) {
  using host::VectorKind;
  const auto effluent = std::span<const model::Signal>(e::kSignals);
  struct Case {
    std::string block;
    VectorKind vector;
    std::size_t index;
    std::string name;
  };
  // An empty name is the expected answer where there is none to give, as for e::kCount, one past
  // the last effluent element.
  const Case cases[] = {
      {"digester", VectorKind::continuous_state, model::state::S_va, "S_va"},
      {"digester", VectorKind::derivative, model::state::S_gas_co2, "S_gas_co2"},
      {"digester", VectorKind::output, e::q_gas_norm, "q_gas_norm"},
      {"digester", VectorKind::output, e::kCount, ""},
      {"acid_base_solver", VectorKind::discrete_state, model::acid_base::S_nh3, "S_nh3"},
      {"acid_base_solver", VectorKind::output, model::acid_base::S_H_ion, "S_H_ion"},
      {"hydrogen_solver", VectorKind::discrete_state, model::hydrogen::S_h2, "S_h2"},
      {"hydrogen_solver", VectorKind::discrete_state, 1, ""},
      {"influent", VectorKind::output, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block + " " + std::to_string(c.index));
    EXPECT_EQ(standard_element_name(c.block, c.vector, c.index, effluent), c.name);
  }
}

// Through the whole run: a state that is not finite is named as the layout
// names it.
TEST(RunWatch, MessagesOfARunNameTheState) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.days = 1;
  s.initial_state[model::state::S_va] = kNaN;
  const SimulationResult r = simulate_scenario(
      s, constant_influent_source(s.influent, s.influent_scale), adm1::testing::plugin_dir());
  // The failure is reported in the returned outcome and not thrown, so both checks read the
  // result.
  EXPECT_FALSE(r.outcome.completed);
  EXPECT_THAT(r.outcome.failure, HasSubstr("block digester: continuous state S_va is nan"));
}

}  // namespace
}  // namespace adm1::core

// The default start state sits on its own charge balance: the ODE digester's
// closed-form pH and the acid-base solver agree on it, so a run's first
// samples show the digester and not the relaxation of rounded ion states.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/layout.hpp"
#include "scenarios/ion_equilibrium.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"

namespace adm1 {
namespace {

using scenarios::Formulation;

namespace e = model::effluent;
namespace st = model::state;
using ::testing::HasSubstr;

// The ion states of the shipped start state are the equilibrium of its
// totals, to the last digits.
TEST(StartState, DefaultIonStatesAreTheEquilibriumOfTheirTotals) {
  const scenarios::Scenario s = scenarios::default_scenario();
  const scenarios::AcidBaseValues eq = scenarios::ion_equilibrium(s);
  const st::Index ions[] = {st::S_hva, st::S_hbu, st::S_hpro, st::S_hac, st::S_hco3, st::S_nh3};
  for (std::size_t i = 0; i < std::size(ions); ++i) {
    EXPECT_NEAR(s.initial_state[ions[i]], eq[1 + i], 1e-14 * eq[1 + i])
        << st::kSignals[ions[i]].name;
  }
  EXPECT_NEAR(scenarios::equilibrium_pH(s), 7.54, 0.005);
  EXPECT_EQ(scenarios::start_state_warning(s), std::nullopt);
}

// Through the engine: the ODE digester's pH at t = 0 (closed form over its
// ion states) and the acid-base solver's after its first update, from the
// same start state, agree.
TEST(StartState, OdeDigesterAndAcidBaseSolverAgreeOnTheStartPh) {
  const double dt = 1e-9;  // d: the digester does not move within it
  const auto ode = adm1::testing::run_trajectory(
      adm1::testing::with_run(scenarios::default_scenario(), Formulation::ode, dt, dt, 0, 1e-12));
  const auto dae = adm1::testing::run_trajectory(
      adm1::testing::with_run(scenarios::default_scenario(), Formulation::dae_ph, dt, dt, 0, 1e-12));
  ASSERT_TRUE(ode.result.outcome.completed) << ode.result.outcome.failure;
  ASSERT_TRUE(dae.result.outcome.completed) << dae.result.outcome.failure;
  ASSERT_EQ(dae.samples.size(), 2U);
  const double ode_pH = ode.samples.front()[e::pH];
  const double solver_pH = dae.samples.back()[e::pH];
  EXPECT_NEAR(ode_pH, 7.54, 0.005);
  EXPECT_NEAR(solver_pH, ode_pH, 1e-8);
}

// The first sample of every formulation is within 0.05 pH of the sample an
// hour later.
TEST(StartState, FirstSamplePhHoldsForAnHour) {
  for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    SCOPED_TRACE(std::string(scenarios::model_name(m)));
    const double hour = 1.0 / 24.0;
    const auto tr = adm1::testing::run_trajectory(
        adm1::testing::with_run(scenarios::default_scenario(), m, hour, hour, 0, 1e-12));
    ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
    ASSERT_EQ(tr.samples.size(), 2U);
    EXPECT_NEAR(tr.samples[1][e::pH], tr.samples[0][e::pH], 0.05);
  }
}

// A start state whose ion states were rounded away from its totals draws a
// warning naming both pH values, for the formulation that shows it.
TEST(StartState, OffBalanceStartDrawsAWarningNamingBothPh) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.initial_state[st::S_hco3] = 0.14;
  s.initial_state[st::S_nh3] = 0.0041;
  const std::optional<std::string> warning = scenarios::start_state_warning(s);
  ASSERT_TRUE(warning.has_value());
  EXPECT_THAT(*warning, HasSubstr("pH 1"));  // about 9 to 11
  EXPECT_THAT(*warning, HasSubstr("7.54 at the acid-base equilibrium"));
  EXPECT_THAT(*warning, HasSubstr("ion_equilibrium = true"));

  // The DAE formulations start from the solver's value, which the default
  // takes from the same ion states.
  s.run.model = Formulation::dae_ph;
  EXPECT_EQ(scenarios::start_state_warning(s), std::nullopt);
  s.acid_base_start[model::acid_base::S_H_ion] = 1e-11;
  ASSERT_TRUE(scenarios::start_state_warning(s).has_value());
  EXPECT_THAT(*scenarios::start_state_warning(s), HasSubstr("pH 11.00 at the start"));

  scenarios::set_ion_equilibrium(s);
  EXPECT_EQ(scenarios::start_state_warning(s), std::nullopt);
  s.run.model = Formulation::ode;
  EXPECT_EQ(scenarios::start_state_warning(s), std::nullopt);
  EXPECT_NEAR(scenarios::start_pH(s), scenarios::equilibrium_pH(s), 1e-9);
}

// Totals that no pH balances get a warning that says so, not a pH the
// solver merely stopped at passed off as their equilibrium.
TEST(StartState, TotalsWithoutAnEquilibriumSaySo) {
  namespace p = model::param;
  const struct {
    const char* what;
    std::size_t index;
    bool parameter;
    double value;
  } cases[] = {
      {"cations no acid balances", st::S_cat, false, 1e6},
      {"degrees Celsius for kelvin", p::T_op, true, 55.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scenarios::Scenario s = scenarios::default_scenario();
    (c.parameter ? s.parameters[c.index] : s.initial_state[c.index]) = c.value;
    const std::optional<std::string> warning = scenarios::start_state_warning(s);
    ASSERT_TRUE(warning.has_value());
    EXPECT_THAT(*warning, HasSubstr("have no acid-base equilibrium"));
    EXPECT_THAT(*warning, HasSubstr("kmole/m3 at pH 12.00"));
    EXPECT_THAT(*warning, ::testing::Not(HasSubstr("at the acid-base equilibrium")));
  }
  // Anions that only a strong acid's pH balances still have an equilibrium.
  scenarios::Scenario s = scenarios::default_scenario();
  s.initial_state[st::S_an] = 10.0;
  scenarios::set_ion_equilibrium(s);
  EXPECT_EQ(scenarios::start_state_warning(s), std::nullopt);
}

}  // namespace
}  // namespace adm1

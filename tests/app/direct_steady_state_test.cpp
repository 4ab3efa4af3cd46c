// The steady state solved directly against where long runs settle: the
// healthy default digester in every formulation, digesters washed out by a
// high flow, and a digester soured by a high carbohydrate load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/continuation.hpp"
#include "app/core/formulation.hpp"
#include "app/core/steady.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"
#include "tests/support/plugins.hpp"
#include "text/input_error.hpp"

namespace adm1 {
namespace {

using scenarios::Formulation;
using ::testing::HasSubstr;

namespace e = model::effluent;
namespace in = model::influent;

std::string model_label(const ::testing::TestParamInfo<Formulation>& info) {
  std::string name(core::formulation(info.param).name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Where `s` is after a 400-day run at its own settings; the ODE digester at
// rtol 1e-9, since its default leaves the end within about 1e-6 only.
core::SimulationResult run_400_days(scenarios::Scenario s) {
  if (s.run.model == Formulation::ode && s.run.rtol == 0.0) s.run.rtol = 1e-9;
  s.run.days = 400.0;
  s.run.every = 400.0;
  return adm1::testing::run_trajectory(s).result;
}

// Every effluent element within 1e-8 relative, or 1e-12 absolute near zero.
void expect_same_effluent(const std::vector<double>& steady, const std::vector<double>& run) {
  ASSERT_EQ(steady.size(), run.size());
  for (std::size_t i = 0; i < run.size(); ++i) {
    EXPECT_NEAR(steady[i], run[i], std::max(1e-8 * std::abs(run[i]), 1e-12)) << e::kSignals[i].name;
  }
}

class DirectSteadyState : public ::testing::TestWithParam<Formulation> {};

// Newton from the default start state, without integrating; the slowest
// mode at the healthy steady state is the washing out of what the reactions
// leave alone, at the dilution rate Q_D / V_liq.
TEST_P(DirectSteadyState, AgreesWithA400DayRun) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.model = GetParam();
  const core::SteadyResult steady = core::steady_scenario(s, adm1::testing::plugin_dir());
  const host::SteadyOutcome& o = steady.outcome;
  ASSERT_TRUE(o.found) << o.failure;
  EXPECT_EQ(steady.integrated_days, 0.0);
  EXPECT_LE(o.residual, host::SteadyOptions{}.tolerance);
  EXPECT_TRUE(o.stable);
  const double dilution = s.influent[in::Q_D] / s.volumes[model::volume::V_liq];  // 1/d
  EXPECT_NEAR(o.max_real_eigenvalue, -dilution, 1e-6);
  ASSERT_EQ(steady.effluent.size(), core::formulation(GetParam()).effluent_width);

  const core::SimulationResult run = run_400_days(s);
  ASSERT_TRUE(run.outcome.completed) << run.outcome.failure;
  expect_same_effluent(steady.effluent, run.last_effluent);
}

INSTANTIATE_TEST_SUITE_P(Formulations, DirectSteadyState,
                         ::testing::Values(Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2),
                         model_label);

// At 1000 m3/d (a retention time of 3.4 days) the methanogens wash out and
// the acids sour the digester; at 20000 m3/d the sugar degraders go too.
// Either way the biomass left is what the influent brings, and the steady
// state each formulation finds from the healthy start is where a 400-day run
// of the ODE digester ends (at a steady state the formulations' equations
// are the same).
TEST(DirectSteadyState, FindsTheWashoutAtAHighFlow) {
  struct Case {
    double flow;          // m3/d
    double X_su_at_most;  // kg COD/m3
  };
  for (const Case c : {Case{1000.0, 1.0}, Case{20000.0, 1e-12}}) {
    SCOPED_TRACE(c.flow);
    scenarios::Scenario s = scenarios::default_scenario();
    s.influent[in::Q_D] = c.flow;
    const core::SimulationResult run = run_400_days(s);
    ASSERT_TRUE(run.outcome.completed) << run.outcome.failure;
    // The run shows the washout: acetate degraders down to what flows in.
    EXPECT_LT(run.last_effluent[e::X_ac], 1.05 * s.influent[in::X_ac]);
    EXPECT_LT(run.last_effluent[e::X_su], c.X_su_at_most);

    for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
      SCOPED_TRACE(std::string(scenarios::model_name(m)));
      s.run.model = m;
      const core::SteadyResult steady = core::steady_scenario(s, adm1::testing::plugin_dir());
      ASSERT_TRUE(steady.outcome.found) << steady.outcome.failure;
      EXPECT_TRUE(steady.outcome.stable);
      const std::vector<double> liquid_and_gas(
          steady.effluent.begin(),
          steady.effluent.begin() + static_cast<std::ptrdiff_t>(model::kEffluentWidth));
      expect_same_effluent(liquid_and_gas, run.last_effluent);
    }
  }
}

// A carbohydrate load of 300 kg COD/m3 sours the digester below pH 4; from
// the state a long run saved, Newton finds that steady state at once. The
// 400-day run is within 2e-8 of it; 600 days more at a tight tolerance
// settle to 1e-8.
TEST(DirectSteadyState, FindsASouredDigesterFromItsSavedState) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.influent[in::X_ch] = 300.0;
  const core::SimulationResult run = run_400_days(s);
  ASSERT_TRUE(run.outcome.completed) << run.outcome.failure;
  ASSERT_LT(run.last_effluent[e::pH], 6.0);

  const scenarios::Scenario saved = core::with_start_from(s, run.last_effluent, run.last_states);
  scenarios::Scenario on = saved;
  on.run.days = 600.0;
  on.run.every = 600.0;
  on.run.rtol = 1e-10;
  const core::SimulationResult settled = adm1::testing::run_trajectory(on).result;
  ASSERT_TRUE(settled.outcome.completed) << settled.outcome.failure;

  for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    SCOPED_TRACE(std::string(scenarios::model_name(m)));
    scenarios::Scenario from = saved;
    from.run.model = m;
    const core::SteadyResult steady = core::steady_scenario(from, adm1::testing::plugin_dir());
    ASSERT_TRUE(steady.outcome.found) << steady.outcome.failure;
    EXPECT_EQ(steady.integrated_days, 0.0);
    EXPECT_EQ(steady.outcome.pseudo_steps, 0);
    EXPECT_TRUE(steady.outcome.stable);
    EXPECT_LT(steady.effluent[e::pH], 6.0);
    const std::vector<double> liquid_and_gas(
        steady.effluent.begin(),
        steady.effluent.begin() + static_cast<std::ptrdiff_t>(model::kEffluentWidth));
    expect_same_effluent(liquid_and_gas, settled.last_effluent);
  }
}

// Twelve times the load sours the digester to pH 5 with a stiff hydrogen
// balance, where Newton's line search can stall a step short of the
// tolerance. Whether it does turns on the rounding of the approach (the
// integration before it), so the search is asked from several: full Newton
// steps finish each, to the same tolerance.
TEST(DirectSteadyState, FindsTheSouredStateAtTwelveTimesTheLoadWhateverTheApproach) {
  for (const double rtol : {0.99e-5, 1e-5, 1.03e-5}) {
    SCOPED_TRACE("rtol " + std::to_string(rtol));
    scenarios::Scenario s = scenarios::default_scenario();
    for (std::size_t i = 0; i < in::Q_D; ++i) s.influent[i] *= 12.0;
    s.run.rtol = rtol;
    const core::SteadyResult steady = core::steady_scenario(s, adm1::testing::plugin_dir());
    ASSERT_TRUE(steady.outcome.found) << steady.outcome.failure;
    EXPECT_LE(steady.outcome.residual, 1e-11);
    EXPECT_NEAR(steady.effluent[e::pH], 5.0126, 1e-3);
  }
}

// Past the default start, a tolerance no arithmetic reaches: nothing is
// found after integrating, and the reason says what was tried.
TEST(DirectSteadyState, SaysWhenItFindsNone) {
  const scenarios::Scenario s = scenarios::default_scenario();
  host::SteadyOptions options = core::steady_options(s);
  options.tolerance = 1e-30;
  options.max_pseudo_steps = 5;
  const core::SteadyResult steady = core::steady_scenario(s, adm1::testing::plugin_dir(), options);
  EXPECT_FALSE(steady.outcome.found);
  EXPECT_THAT(steady.outcome.failure, HasSubstr("no steady state found"));
  EXPECT_THAT(steady.outcome.failure, HasSubstr("scaled residual"));
  EXPECT_THAT(steady.outcome.failure, HasSubstr("after integrating 5250 d from the start state"));
  EXPECT_EQ(steady.integrated_days, 5250.0);
}

// A solver's residual can be met at a state no digester holds; what is
// called steady must also stay put under a short run. The steady state
// found passes in every formulation; the same state with one concentration
// off (a false solution, as a clipped or overflowing solve leaves) is named
// with how fast it moves.
TEST(DirectSteadyState, AStateIsSteadyOnlyIfARunFromItStaysPut) {
  namespace st = model::state;
  for (const Formulation model : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    SCOPED_TRACE(std::string(core::formulation(model).name));
    scenarios::Scenario s = scenarios::default_scenario();
    s.run.model = model;
    const core::SteadyResult steady = core::steady_scenario(s, adm1::testing::plugin_dir());
    ASSERT_TRUE(steady.outcome.found) << steady.outcome.failure;
    EXPECT_EQ(core::unsteady_reason(s, steady, adm1::testing::plugin_dir()), "");
    struct Off {
      st::Index state;
      double value;
      const char* name;
    };
    for (const Off& off : {Off{st::X_I, 0.0, "X_I"}, Off{st::S_su, 50.0, "S_su"}}) {
      core::SteadyResult false_one = steady;
      false_one.states[off.state] = off.value;
      const std::string reason = core::unsteady_reason(s, false_one, adm1::testing::plugin_dir());
      SCOPED_TRACE(off.name);
      // The state that moves most against its turnover, which need not be
      // the one set off.
      EXPECT_THAT(reason, HasSubstr("the state found is not steady: from "));
      EXPECT_THAT(reason, HasSubstr("(|x| / HRT + atol)"));
    }
  }
}

// A search builds many diagrams (solves, runs between them, the check that
// the state stays put); a cache given to it serves them all, and what it finds
// is the same to the bit as without one.
TEST(DirectSteadyState, TakesItsPlugInsFromACacheGivenToIt) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.model = Formulation::dae_ph_h2;
  const core::SteadyResult own = core::steady_scenario(s, adm1::testing::plugin_dir());
  ASSERT_TRUE(own.outcome.found) << own.outcome.failure;
  host::PluginCache cache;
  for (int search = 0; search < 2; ++search) {
    SCOPED_TRACE(search);
    const core::SteadyResult shared = core::steady_scenario(s, adm1::testing::plugin_dir(), &cache);
    ASSERT_TRUE(shared.outcome.found) << shared.outcome.failure;
    EXPECT_EQ(shared.states, own.states);
    EXPECT_EQ(shared.effluent, own.effluent);
    EXPECT_THAT(cache.files(),
                ::testing::UnorderedElementsAre(
                    host::plugin_path(adm1::testing::plugin_dir(), "digester_dae_ph_h2"),
                    host::plugin_path(adm1::testing::plugin_dir(), "acid_base_solver"),
                    host::plugin_path(adm1::testing::plugin_dir(), "hydrogen_solver")));
  }
}

TEST(DirectSteadyState, RefusesADynamicInfluent) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.influent_file = "/data/year.csv";
  try {
    (void)core::steady_scenario(s, adm1::testing::plugin_dir());
    ADD_FAILURE() << "no exception";
  } catch (const text::InputError& error) {
    EXPECT_THAT(error.what(), HasSubstr("needs a constant influent"));
    EXPECT_THAT(error.what(), HasSubstr("/data/year.csv"));
  }
}

}  // namespace
}  // namespace adm1

// The steady states of the default digester traced along its carbohydrate
// load, checked against what the digester does: long runs started near a
// stable traced state settle on it, a run just past the turning point leaves
// for the other branch, the special points are where an eigenvalue is zero,
// and the three formulations fold at the same load.
#include "app/studies/trace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/continuation.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "app/core/steady.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/support/plugins.hpp"
#include "text/input_error.hpp"

namespace adm1::studies {
namespace {

using scenarios::Model;
using scenarios::Scenario;
using ::testing::HasSubstr;

namespace st = model::state;
namespace e = model::effluent;

// The result is dereferenced unchecked, so the name must be one the ODE formulation knows.
NamedQuantity quantity(const std::string& name) { return *quantity_by_name(name, Model::ode); }

// The range contains both today's load of 5 and the turning point. The tests overwrite the number,
// its ends or the recorded quantities where they need another trace, so these fields must stay
// consistent with each other when one is changed.
TraceStudy x_ch_study(Model model, bool both_ways) {
  TraceStudy study;
  study.base = scenarios::default_scenario();
  study.base.run.model = model;
  study.number = traced_number("X_ch");
  study.from = 1.0;
  study.to = 300.0;
  study.record = {quantity("pH"), quantity("q_ch4_normal"), quantity("S_ac")};
  study.both_ways = both_ways;
  return study;
}

TraceResult trace(const TraceStudy& study) { return run_trace(study, adm1::testing::plugin_dir()); }

// Returns a reference into r, so the result has to outlive it. A caller that passes a temporary
// must copy what it needs within the same expression. The use of at() turns an empty list into an
// exception instead of an invalid read.
const TraceSpecial& only_turning_point(const TraceResult& r) {
  const auto& specials = r.branches.at(0).specials;
  EXPECT_EQ(specials.size(), 1U);
  return specials.at(0);
}

// The stable point of `b` nearest to `value`.
const TracePoint& stable_point_near(const TraceBranch& b, double value) {
  const TracePoint* best = nullptr;
  for (const TracePoint& p : b.points) {
    // Unstable points are left out because a run started near one moves away from it and would
    // settle somewhere else.
    if (!p.stable) continue;
    if (best == nullptr || std::abs(p.value - value) < std::abs(best->value - value)) best = &p;
  }
  EXPECT_NE(best, nullptr);
  return *best;
}

// A 3000-day run of the ODE digester at `value` from `start` (tight
// tolerances): where it settles.
core::SimulationResult run_from(const TraceStudy& study, double value,
                                const std::vector<double>& states,
                                const std::vector<double>& effluent) {
  // The traced value goes in first, then the start is laid over it, so the run begins at the given
  // states but under the new load.
  Scenario s =
      core::with_start_from(with_traced_value(study.base, study.number, value), effluent, states);
  s.run.days = 3000.0;
  // An interval as long as the run leaves only the two ends as samples, as just the final state is
  // used.
  s.run.every = 3000.0;
  // The settled states are compared to about one part in a million, so the error of the
  // integration has to stay well below that.
  s.run.rtol = 1e-10;
  return core::simulate_scenario(s, core::constant_influent(s), adm1::testing::plugin_dir());
}

// The tolerance is relative, plus a small absolute part for states that are zero or nearly so,
// where a relative one would allow no difference at all.
void expect_same_states(const std::vector<double>& traced, const std::vector<double>& run,
                        double relative) {
  ASSERT_EQ(traced.size(), run.size());
  for (std::size_t i = 0; i < traced.size(); ++i) {
    EXPECT_NEAR(run[i], traced[i], relative * std::abs(traced[i]) + 1e-10) << st::kSignals[i].name;
  }
}

// Checks the traced states by independent means: a time integration knows nothing of the
// continuation, yet it has to come back to the same point.
TEST(Trace, LongRunsStartedNearStableTracedStatesSettleOnThem) {
  const TraceStudy study = x_ch_study(Model::ode, true);
  const TraceResult r = trace(study);
  ASSERT_EQ(r.branches.size(), 2U);
  struct Case {
    std::size_t branch;
    double value;
  };
  // At a load of 100 the healthy branch, which reaches to about 171.7, and the second branch both
  // have a stable state, so it is the start that decides where the run ends. Both branches are
  // therefore sampled.
  for (const Case c :
       {Case{0, 5.0}, Case{0, 60.0}, Case{0, 150.0}, Case{1, 100.0}, Case{1, 250.0}}) {
    const TracePoint& p = stable_point_near(r.branches[c.branch], c.value);
    std::vector<double> nudged = p.states;
    // States are pushed up and down by 3 % in turn. Without the push the run would start at rest,
    // and staying there would say little about stability.
    for (std::size_t i = 0; i < nudged.size(); ++i) nudged[i] *= i % 2 == 0 ? 1.03 : 0.97;
    const core::SimulationResult run = run_from(study, p.value, nudged, p.effluent);
    ASSERT_TRUE(run.outcome.completed) << run.outcome.failure;
    SCOPED_TRACE("branch " + std::to_string(c.branch + 1) +
                 " at X_ch = " + std::to_string(p.value));
    expect_same_states(p.states, run.last_states, 1e-6);
  }
}

TEST(Trace, JustPastTheTurningPointTheDigesterSoursOntoTheOtherBranch) {
  const TraceStudy study = x_ch_study(Model::ode, true);
  const TraceResult r = trace(study);
  ASSERT_EQ(r.branches.size(), 2U);
  const TraceSpecial& fold = only_turning_point(r);
  // A special point is also a regular point of its branch, and fold.point is its index there.
  const TracePoint& at_fold = r.branches[0].points[fold.point];
  EXPECT_GT(at_fold.effluent[e::pH], 6.0);
  // Two per cent beyond the fold, about 175 for a fold at 171.7. The first branch has no state at
  // that load, so the digester must leave it even though it starts from the healthy state at the
  // fold.
  const double past = 1.02 * fold.value;
  const core::SimulationResult run = run_from(study, past, at_fold.states, at_fold.effluent);
  ASSERT_TRUE(run.outcome.completed) << run.outcome.failure;
  EXPECT_LT(run.last_effluent[e::pH], 5.0);
  // Where it settles is the soured branch's state there, between two of its
  // traced points.
  const TraceBranch& soured = r.branches[1];
  std::size_t k = 1;
  // The product of the two differences is positive while both points lie on the same side of the
  // wanted load, so the loop stops at the first pair around it. This works whether the branch runs
  // up or down in load. With points at 180 and 170 around 175 the product is 5 x -5, and the loop
  // ends.
  while (k < soured.points.size() &&
         (soured.points[k - 1].value - past) * (soured.points[k].value - past) > 0.0) {
    ++k;
  }
  // Without a pair around the load the index would be past the end, so this must come before the
  // two accesses below.
  ASSERT_LT(k, soured.points.size());
  const TracePoint& a = soured.points[k - 1];
  const TracePoint& b = soured.points[k];
  // The weight is 0 at a and 1 at b. For a at 180, b at 170 and a load of 175 it is -5 / -10 =
  // 0.5.
  const double w = (past - a.value) / (b.value - a.value);
  std::vector<double> between(a.states.size());
  for (std::size_t i = 0; i < between.size(); ++i) {
    between[i] = a.states[i] + w * (b.states[i] - a.states[i]);
  }
  // Much looser than for a traced point itself, because a straight line between two points only
  // approximates the curved branch.
  expect_same_states(between, run.last_states, 2e-3);
}

TEST(Trace, SpecialPointsHaveAnEigenvalueOnTheImaginaryAxisAndChangeStability) {
  const TraceResult r = trace(x_ch_study(Model::ode, false));
  const TraceSpecial& fold = only_turning_point(r);
  EXPECT_EQ(fold.kind, host::SpecialKind::turning_point);
  // The dilution rate, the scale of the slow modes, is 0.05 1/d.
  EXPECT_LT(std::abs(fold.eigenvalue.real()), 1e-6);
  // A turning point has one real eigenvalue passing through zero; a pair with an imaginary part
  // would mean an oscillation instead.
  EXPECT_EQ(fold.eigenvalue.imag(), 0.0);
  const TraceBranch& b = r.branches[0];
  // The neighbours are tested and not the fold itself, where the eigenvalue is so close to zero
  // that its sign carries no meaning.
  EXPECT_TRUE(b.points[fold.point - 1].stable);
  EXPECT_FALSE(b.points[fold.point + 1].stable);
  EXPECT_EQ(b.points[fold.point].special, "turning point");
  // The branch turns there: the traced value is largest at the fold.
  for (const TracePoint& p : b.points) EXPECT_LE(p.value, fold.value);
  EXPECT_TRUE(b.complete) << b.end;
  // Having turned back, the branch leaves the range at the end where it started, 1, and never
  // reaches 300. It still counts as complete.
  EXPECT_EQ(b.points.back().value, 1.0);
}

// In a steady state all derivatives vanish, so it makes no difference whether a fast variable is
// integrated or solved for. The formulations may differ in their dynamics but not in where the
// branch folds.
TEST(Trace, TheThreeFormulationsFoldAtTheSameLoad) {
  const double ode = only_turning_point(trace(x_ch_study(Model::ode, false))).value;
  for (const Model m : {Model::dae_ph, Model::dae_ph_h2}) {
    // Copied, not bound to a reference: the TraceResult it lives in is a temporary that is gone
    // after this statement.
    const TraceSpecial fold = only_turning_point(trace(x_ch_study(m, false)));
    EXPECT_NEAR(fold.value, ode, 1e-6 * ode) << scenarios::model_name(m);
    // Their Jacobians are difference quotients through the solvers.
    EXPECT_LT(std::abs(fold.eigenvalue.real()), 1e-4) << scenarios::model_name(m);
  }
}

TEST(Trace, TheMarginNamesTheTurningPointAndTheSouredBranch) {
  const TraceResult r = trace(x_ch_study(Model::ode, true));
  const TraceSpecial& fold = only_turning_point(r);
  char expected[96];
  // The second number is the margin as a multiple of today's load of 5: a fold at 171.7 gives
  // 34.34. Both are printed with six significant digits, so the text under test must use the same
  // format.
  std::snprintf(expected, sizeof expected, "the healthy branch ends at X_ch = %.6g kg COD/m3, %.6g",
                fold.value, fold.value / 5.0);
  EXPECT_THAT(r.margin, HasSubstr(expected));
  EXPECT_THAT(r.margin, HasSubstr("times today's value (turning point)"));
  EXPECT_THAT(r.margin, HasSubstr("from the soured branch the digester"));
  EXPECT_EQ(r.today, 5.0);
}

// The sugar degraders, fed none in the influent, wash out where their
// growth on the sugar left to them no longer makes up for decay and
// dilution: mu(S_su) - k_dec = Q_D / V_liq there.
TEST(Trace, TheSugarDegradersWashOutWhereGrowthMeetsDecayAndDilution) {
  TraceStudy study = x_ch_study(Model::ode, false);
  study.number = traced_number("k_dec_Xsu");
  // Starts at the value the base scenario already has, and only the upper end is chosen here.
  study.from = traced_value(study.base, study.number);
  study.to = 5.0;
  // The order fixes the indices used on the recorded values below: 0 is S_su, 1 and 2 are the two
  // inhibition factors, and 3 is X_su.
  study.record = {quantity("S_su"), quantity("I_pH_aa"), quantity("I_IN_lim"), quantity("X_su")};
  const TraceResult r = trace(study);
  const TraceBranch& b = r.branches.at(0);
  ASSERT_TRUE(b.complete) << b.end;
  ASSERT_EQ(b.specials.size(), 1U);
  const TraceSpecial& w = b.specials[0];
  EXPECT_EQ(w.kind, host::SpecialKind::washout);
  EXPECT_EQ(w.label, "washout of X_su");
  // The washout closes the branch as its last point, and the branch is still reported as complete.
  EXPECT_EQ(w.point, b.points.size() - 1);
  const std::vector<double>& at = b.points[w.point].recorded;
  const auto p = [&](model::param::Index i) { return study.base.parameters[i]; };
  namespace pm = model::param;
  const double s_su = at[0];
  // Monod growth on sugar, k_m * Y * S / (K_S + S), reduced by the pH and nitrogen factors
  // recorded at the same point.
  const double growth = p(pm::k_m_su) * p(pm::Y_su) * s_su / (p(pm::K_S_su) + s_su) * at[1] * at[2];
  const double dilution =
      study.base.influent[model::influent::Q_D] / study.base.volumes[model::volume::V_liq];
  // The traced number is the decay rate itself, so w.value stands for k_dec_Xsu. The value in the
  // base scenario would be the wrong one at this point.
  EXPECT_NEAR(growth - w.value, dilution, 1e-7 * dilution);
  EXPECT_LT(at[3], 1e-9);
  EXPECT_LT(std::abs(w.eigenvalue.real()), 1e-8);
  EXPECT_THAT(r.margin, HasSubstr("(washout of X_su)"));
}

// At 20000 m3/d the sugar degraders are washed out. Coming down in flow, the
// trace goes over the corner where the gas flow stops, and the washed-out
// state loses its stability where their growth on the sugar there first
// makes up for decay and dilution: a branch point, another branch (with
// sugar degraders) crossing.
TEST(Trace, TheWashedOutDigesterLosesStabilityWhereSugarDegradersCanGrowAgain) {
  TraceStudy study = x_ch_study(Model::ode, false);
  // Here the flow is traced and the decay rate stays at its base value, the reverse of the
  // previous test. The range runs downwards, so "before" and "after" a point mean higher and lower
  // flow.
  study.number = traced_number("Q_D");
  study.from = 20000.0;
  study.to = 170.0;
  study.record = {quantity("S_su"), quantity("I_pH_aa"), quantity("I_IN_lim"), quantity("X_su"),
                  quantity("q_gas_norm")};
  const TraceResult r = trace(study);
  const TraceBranch& b = r.branches.at(0);
  ASSERT_TRUE(b.complete) << b.end;
  EXPECT_EQ(b.points.back().value, 170.0);
  EXPECT_EQ(b.points.front().recorded[4], 0.0);  // no gas at the start
  ASSERT_EQ(b.specials.size(), 1U);
  const TraceSpecial& bp = b.specials[0];
  EXPECT_EQ(bp.kind, host::SpecialKind::branch_point);
  const std::vector<double>& at = b.points[bp.point].recorded;
  EXPECT_LT(std::abs(at[3]), 1e-12);  // on the washed-out branch
  const auto p = [&](model::param::Index i) { return study.base.parameters[i]; };
  namespace pm = model::param;
  const double growth =
      p(pm::k_m_su) * p(pm::Y_su) * at[0] / (p(pm::K_S_su) + at[0]) * at[1] * at[2];
  // Dilution has to be taken from the traced flow at the branch point, since the base scenario
  // still holds its own flow.
  const double dilution = bp.value / study.base.volumes[model::volume::V_liq];
  EXPECT_NEAR(growth - p(pm::k_dec_Xsu), dilution, 1e-7 * dilution);
  EXPECT_LT(std::abs(bp.eigenvalue.real()), 1e-8);
  // Coming from high flow, the washed-out state is stable up to the branch point and unstable
  // below it, where the degraders could grow from a trace amount.
  EXPECT_TRUE(b.points[bp.point - 1].stable);
  EXPECT_FALSE(b.points[bp.point + 1].stable);
}

// The number reaches the blocks whichever table it is in: the end of each
// trace is the steady state solved there directly.
TEST(Trace, EveryKindOfNumberReachesTheDigester) {
  struct Case {
    const char* name;
    double to;
  };
  // Covers all three tables, and with influent.load a number that is no entry of its own but
  // scales several. A value that never reached the blocks would leave the trace at its starting
  // state.
  for (const Case c : {Case{"T_op", 318.15}, Case{"V_liq", 2500.0}, Case{"Q_D", 250.0},
                       Case{"influent.load", 1.5}, Case{"S_IN", 0.05}}) {
    SCOPED_TRACE(c.name);
    TraceStudy study = x_ch_study(Model::ode, false);
    study.number = traced_number(c.name);
    study.from = traced_value(study.base, study.number);
    study.to = c.to;
    const TraceResult r = trace(study);
    ASSERT_TRUE(r.branches[0].complete) << r.branches[0].end;
    const TracePoint& end = r.branches[0].points.back();
    EXPECT_EQ(end.value, c.to);
    // Solved at the end value without any help from the trace, so agreement shows that the
    // continuation applied the number in the same way as a scenario that simply holds it.
    const core::SteadyResult direct = core::steady_scenario(
        with_traced_value(study.base, study.number, c.to), adm1::testing::plugin_dir());
    ASSERT_TRUE(direct.outcome.found);
    expect_same_states(direct.states, end.states, 1e-7);
  }
}

// With both_ways off, the second branch can come only from the saved state. That state lies inside
// the range, so it has to be followed towards both ends.
TEST(Trace, ABranchFromASavedSouredStateCoversTheRangeBothWays) {
  TraceStudy study = x_ch_study(Model::ode, false);
  const Scenario at_300 = with_traced_value(study.base, study.number, 300.0);
  const core::SteadyResult soured = core::steady_scenario(at_300, adm1::testing::plugin_dir());
  ASSERT_TRUE(soured.outcome.found);
  // The states belong to a load of 300 but the scenario then says 200, so the trace is given only
  // a nearby start and has to correct it before following the branch.
  study.from_state = with_traced_value(
      core::with_start_from(at_300, soured.effluent, soured.states), study.number, 200.0);
  study.from_state_name = "soured.toml";
  const TraceResult r = trace(study);
  ASSERT_EQ(r.branches.size(), 2U);
  const TraceBranch& b = r.branches[1];
  EXPECT_THAT(b.origin, HasSubstr("soured.toml"));
  EXPECT_TRUE(b.complete) << b.end;
  // The two halves are joined into one list running from 1 to 300, although tracing began at 200.
  EXPECT_EQ(b.points.front().value, 1.0);
  EXPECT_EQ(b.points.back().value, 300.0);
  // Strictly growing arclength rules out a half joined in the wrong direction and a starting point
  // listed twice.
  for (std::size_t i = 1; i < b.points.size(); ++i) {
    EXPECT_GT(b.points[i].arclength, b.points[i - 1].arclength);
  }
  // The soured state stays stable over the whole range, which means that lowering the load alone
  // does not bring the digester back.
  EXPECT_TRUE(std::all_of(b.points.begin(), b.points.end(),
                          [](const TracePoint& p) { return p.soured && p.stable; }));
}

TEST(Trace, TracedNumbersByName) {
  struct Case {
    const char* text;
    const char* table;
    const char* name;
    const char* unit;
  };
  // A bare name is looked up across the tables, while a dotted one states its table. Both must end
  // in the same split form, with the table removed from the name.
  for (const Case c :
       {Case{"X_ch", "influent", "X_ch", "kg COD/m3"}, Case{"Q_D", "influent", "Q_D", "m3/d"},
        Case{"T_op", "parameters", "T_op", "K"}, Case{"V_liq", "volumes", "V_liq", "m3"},
        Case{"parameters.k_dis", "parameters", "k_dis", "1/d"},
        Case{"influent.load", "influent", "load", "-"}}) {
    const TracedNumber n = traced_number(c.text);
    EXPECT_EQ(n.table, c.table) << c.text;
    EXPECT_EQ(n.name, c.name) << c.text;
    EXPECT_EQ(n.unit, c.unit) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  // Each case fails at a different step: an unknown bare name, a table that cannot be traced, an
  // unknown name in a valid table, and an empty text.
  for (const Bad b :
       {Bad{"X_chh", "did you mean 'X_ch'?"},
        Bad{"run.days", "only numbers of [influent], [parameters] and [volumes]"},
        Bad{"volumes.V_liqq", "[volumes] unknown name 'V_liqq'"}, Bad{"", "no number"}}) {
    try {
      (void)traced_number(b.text);
      ADD_FAILURE() << b.text << " was taken";
    } catch (const text::InputError& error) {
      EXPECT_THAT(error.what(), HasSubstr(b.message)) << b.text;
    }
  }
}

TEST(Trace, TheLoadScalesEveryInfluentConcentrationAtConstantFlow) {
  const Scenario base = scenarios::default_scenario();
  const Scenario doubled = with_traced_value(base, traced_number("influent.load"), 2.0);
  namespace in = model::influent;
  // Relies on the layout of the influent, where the concentrations come before Q_D. A signal added
  // on the wrong side of Q_D would change whether the load scales it. Doubling is exact in binary
  // floating point, so no tolerance is needed.
  for (std::size_t i = 0; i < in::Q_D; ++i) {
    EXPECT_EQ(doubled.influent[i], 2.0 * base.influent[i]) << in::kSignals[i].name;
  }
  // Q_D and whatever follows it must stay as they were, or more load would also mean a shorter
  // retention time.
  for (std::size_t i = in::Q_D; i < in::kCount; ++i) {
    EXPECT_EQ(doubled.influent[i], base.influent[i]) << in::kSignals[i].name;
  }
}

TEST(Trace, RefusesARangeThatDoesNotFitTheNumber) {
  TraceStudy study = x_ch_study(Model::ode, false);
  study.number = traced_number("V_liq");
  study.from = 3400.0;
  // A volume must be positive, so the far end is refused although the trace would start from a
  // valid value.
  study.to = -5.0;
  EXPECT_THROW((void)trace(study), text::InputError);
  // Equal ends leave nothing to trace and are refused too, even though the value itself is valid.
  study.to = 3400.0;
  EXPECT_THROW((void)trace(study), text::InputError);
  study.number = traced_number("X_ch");
  // The same check applies to the near end, here with a negative concentration.
  study.from = -1.0;
  study.to = 10.0;
  EXPECT_THROW((void)trace(study), text::InputError);
}

}  // namespace
}  // namespace adm1::studies

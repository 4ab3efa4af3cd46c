// The engine runs CVODE on the blocks' own Jacobians (sparse, KLU) exactly
// when they make the diagram's, and on difference quotients (dense)
// otherwise; both reach the same solution, and a block whose Jacobian breaks
// the contract stops the run with its name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/schedule.hpp"
#include "host/simulator.hpp"
#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::constant;
using testing::fixture;
using ::testing::HasSubstr;
using testing::params;
using testing::Recording;
using testing::wire;

const std::vector<double> kRobertsonStart = {1.0, 0.0, 0.0};

Settings accurate(double t_end, double every) {
  Settings s;
  s.t_end = t_end;
  s.output_every = every;
  s.rtol = 1e-8;
  s.atol = 1e-12;
  return s;
}

// Diagrams that the blocks' Jacobians describe completely, and those whose
// wires carry one block's continuous states into another's derivatives.
TEST(SparseEngine, UsesTheBlocksJacobiansOnlyWhereTheyMakeTheDiagrams) {
  struct Case {
    std::string what;
    std::function<void(Diagram&)> build;
    std::string unavailable;  // empty: the blocks' Jacobians serve
  };
  const std::vector<Case> cases = {
      {"a lag fed by a source",
       [](Diagram& d) {
         d.add_source(constant("u", {1}));
         d.add_block("a", fixture("lag"), params({{0}, {1}}));
         d.connect(wire("u", 0, "a", 0, 1));
       },
       ""},
      {"two blocks side by side",
       [](Diagram& d) {
         d.add_source(constant("u", {1, 2}));
         d.add_block("a", fixture("lag"), params({{0, 0}, {1}}));
         d.add_block("r", fixture("robertson_level1"), params({kRobertsonStart}));
         d.connect(wire("u", 0, "a", 0, 2));
       },
       ""},
      {"a lag behind a held discrete block",
       [](Diagram& d) {
         d.add_source(constant("u", {1}));
         d.add_block("a", fixture("lag"), params({{0}, {1}}));
         d.add_block("h", fixture("hold"), params({{0, 0}}));
         d.add_block("b", fixture("lag"), params({{0}, {1}}));
         d.connect(wire("u", 0, "a", 0, 1));
         d.connect(wire("a", 0, "h", 0, 1));
         d.connect(wire("h", 0, "b", 0, 1));
       },
       ""},
      {"two lags in series",
       [](Diagram& d) {
         d.add_source(constant("u", {1}));
         d.add_block("a", fixture("lag"), params({{0}, {1}}));
         d.add_block("b", fixture("lag"), params({{0}, {1}}));
         d.connect(wire("u", 0, "a", 0, 1));
         d.connect(wire("a", 0, "b", 0, 1));
       },
       ""},
      {"two lags in a loop",
       [](Diagram& d) {
         d.add_block("a", fixture("lag"), params({{1}, {1}}));
         d.add_block("b", fixture("lag"), params({{0}, {1}}));
         d.connect(wire("a", 0, "b", 0, 1));
         d.connect(wire("b", 0, "a", 0, 1));
       },
       "which feed back into block"},
      {"two lags through a feedthrough block",
       [](Diagram& d) {
         d.add_source(constant("u", {1}));
         d.add_block("a", fixture("lag"), params({{0}, {1}}));
         d.add_block("g", fixture("gain"), params({{2}}));
         d.add_block("b", fixture("lag"), params({{0}, {1}}));
         d.connect(wire("u", 0, "a", 0, 1));
         d.connect(wire("a", 0, "g", 0, 1));
         d.connect(wire("g", 0, "b", 0, 1));
       },
       ""},
      {"a lag fed back its own states",
       [](Diagram& d) {
         d.add_block("a", fixture("lag"), params({{1}, {1}}));
         d.add_block("g", fixture("gain"), params({{0.5}}));
         d.connect(wire("a", 0, "g", 0, 1));
         d.connect(wire("g", 0, "a", 0, 1));
       },
       "wire g[0..1) -> a[0..1) carries continuous states into block a (lag)"},
      {"a block without a Jacobian",
       [](Diagram& d) {
         d.add_source(constant("u", {1}));
         d.add_block("a", fixture("lag"), params({{0}, {1}}));
         d.add_block("d", fixture("decay"), params({{0}, {1}}));
         d.connect(wire("u", 0, "a", 0, 1));
         d.connect(wire("u", 0, "d", 0, 1));
       },
       "block d (decay) offers none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    c.build(d);
    const Schedule schedule(d);
    if (c.unavailable.empty()) {
      EXPECT_FALSE(schedule.jacobian_unavailable().has_value()) << *schedule.jacobian_unavailable();
    } else {
      ASSERT_TRUE(schedule.jacobian_unavailable().has_value());
      EXPECT_THAT(*schedule.jacobian_unavailable(), HasSubstr(c.unavailable));
    }
    const std::string probe = d.block_labels().front();
    const Outcome outcome = simulate(d, accurate(2, 1), Probe{probe}, {});
    ASSERT_TRUE(outcome.completed) << outcome.failure;
    EXPECT_EQ(outcome.stats.sparse_jacobian, c.unavailable.empty());
    // The blocks' Jacobians cost no right-hand sides; differences do.
    EXPECT_EQ(outcome.stats.lin_rhs_evals == 0, c.unavailable.empty());
  }
}

// Units in series leave their coupling out of the Newton matrix; the run
// must still follow the chain's exact solution, with a stiff second unit.
TEST(SparseEngine, SolvesUnitsInSeriesWithoutTheirCouplingTerms) {
  Diagram d;
  d.add_source(constant("u", {1}));
  d.add_block("a", fixture("lag"), params({{0}, {1}}));
  d.add_block("b", fixture("lag"), params({{0}, {1000}}));
  d.connect(wire("u", 0, "a", 0, 1));
  d.connect(wire("a", 0, "b", 0, 1));
  const Schedule schedule(d);
  EXPECT_TRUE(schedule.jacobian_couplings_dropped());
  Recording rec;
  const Outcome outcome = simulate(d, accurate(3, 1), Probe{"b"}, rec.sink());
  ASSERT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_TRUE(outcome.stats.sparse_jacobian);
  // b follows a within 1/1000 of its time: b(t) = a(t) - (a'(t) / 1000) + ...
  for (std::size_t i = 1; i < rec.times.size(); ++i) {
    const double t = rec.times[i];
    const double k = 1000.0;
    const double exact = 1.0 - (k * std::exp(-t) - std::exp(-k * t)) / (k - 1.0);
    EXPECT_NEAR(rec.values[i][0], exact, 1e-7) << "t = " << t;
  }
}

// Robertson's stiff kinetics to t = 40 on every path: the level-2 and level-1
// blocks' Jacobians, and difference quotients (asked for, or because the
// block declares none). Reference from the classic solution of the problem.
TEST(SparseEngine, SolvesAStiffProblemAlikeOnEveryPath) {
  struct Case {
    std::string what;
    std::string block;
    std::vector<mxArray> params;
    bool block_jacobians;
    bool sparse;
  };
  std::vector<Case> cases;
  cases.push_back({"level 2, sparse", "robertson", params({kRobertsonStart, {0}}), true, true});
  cases.push_back({"level 1, sparse", "robertson_level1", params({kRobertsonStart}), true, true});
  cases.push_back(
      {"level 2, differences asked", "robertson", params({kRobertsonStart, {0}}), false, false});
  cases.push_back(
      {"level 2, no Jacobian declared", "robertson", params({kRobertsonStart, {1}}), true, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    d.add_block("r", fixture(c.block), std::move(c.params));
    Settings settings = accurate(40, 40);
    settings.atol = 1e-14;
    settings.block_jacobians = c.block_jacobians;
    Recording rec;
    const Outcome outcome = simulate(d, settings, Probe{"r"}, rec.sink());
    ASSERT_TRUE(outcome.completed) << outcome.failure;
    EXPECT_EQ(outcome.stats.sparse_jacobian, c.sparse);
    EXPECT_GT(outcome.stats.jac_evals, 0);
    EXPECT_GT(outcome.stats.lin_setups, outcome.stats.jac_evals - 1);
    const std::vector<double>& y = rec.values.back();
    EXPECT_NEAR(y[0], 7.158271e-01, 1e-6);
    EXPECT_NEAR(y[1], 9.185535e-06, 1e-11);
    EXPECT_NEAR(y[2], 2.841637e-01, 1e-6);
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-9);  // the kinetics conserve the total
  }
}

// The blocks' Jacobian is made afresh at every Newton-matrix setup, unless
// a block updates at every major step: then it is kept between setups, and
// the solution is as accurate. (Two lags over many time constants: setups
// come as the steps grow.)
TEST(SparseEngine, KeepsTheJacobianBetweenSetupsWhereBlocksUpdate) {
  for (const bool updating : {false, true}) {
    SCOPED_TRACE(updating ? "with an updating block" : "continuous only");
    Diagram d;
    d.add_source(constant("zero", {0, 0}));
    d.add_block("a", fixture("lag"), params({{1, 2}, {0.1}}));
    d.connect(wire("zero", 0, "a", 0, 2));
    if (updating) {
      d.add_block("watch", fixture("hold"), params({{0, 0}}));
      d.connect(wire("a", 0, "watch", 0, 1));
    }
    Recording rec;
    const Outcome outcome = simulate(d, accurate(40, 40), Probe{"a"}, rec.sink());
    ASSERT_TRUE(outcome.completed) << outcome.failure;
    ASSERT_GT(outcome.stats.lin_setups, 4);
    // A setup that follows another in the same step keeps its Jacobian.
    if (updating) {
      EXPECT_LT(2 * outcome.stats.jac_evals, outcome.stats.lin_setups);
    } else {
      EXPECT_GT(2 * outcome.stats.jac_evals, outcome.stats.lin_setups);
    }
    EXPECT_NEAR(rec.values.back()[0], std::exp(-4.0), 1e-8);
  }
}

TEST(SparseEngine, StopsAtABrokenJacobianNamingTheBlock) {
  struct Case {
    double fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {5, "block robertson: bad Jacobian: row Ir[4] = 3 of column 1 is outside 0..2"},
      {7, "block robertson: bad Jacobian: the structure of column 2 differs"},
      {8, "block r: Jacobian entry (1, 1) is nan at t = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Diagram d;
    d.add_block("r", fixture("robertson"), params({kRobertsonStart, {c.fault}}));
    Recording rec;
    const Outcome outcome = simulate(d, accurate(40, 20), Probe{"r"}, rec.sink());
    EXPECT_FALSE(outcome.completed);
    EXPECT_THAT(outcome.failure, HasSubstr(c.message));
    EXPECT_THAT(outcome.failure, HasSubstr("integrator failed after t = "));
    ASSERT_FALSE(rec.times.empty());  // the start was recorded
    EXPECT_EQ(rec.times.front(), 0.0);
  }
}

}  // namespace
}  // namespace adm1::host

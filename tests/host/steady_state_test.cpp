// The engine's steady-state solver on small diagrams with known answers:
// lags in series settle at their inputs, an unstable lag is found and called
// unstable, a counter that grows at every update has no fixed point, and
// states that never change are held where they start.
#include "host/steady_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::constant;
using testing::fixture;
using ::testing::HasSubstr;
using testing::params;
using testing::wire;

// Two lags of both block levels in series, fed (2, 5): x_a -> (2, 5), and
// x_b' = -3 (x_b - x_a1) -> 5. The slowest mode decays at the rate 1.
TEST(SteadyState, LagsInSeriesSettleAtTheirInputs) {
  Diagram d;
  d.add_source(constant("u", {2, 5}));
  d.add_block("a", fixture("decay"), params({{0, 0}, {1}}));
  d.add_block("b", fixture("decay_level1"), params({{7}, {3}}));
  d.connect(wire("u", 0, "a", 0, 2));
  d.connect(wire("a", 1, "b", 0, 1));
  const SteadyOutcome o = solve_steady_state(d);
  ASSERT_TRUE(o.found) << o.failure;
  EXPECT_TRUE(o.stable);
  EXPECT_NEAR(o.max_real_eigenvalue, -1.0, 1e-6);
  EXPECT_LE(o.residual, SteadyOptions{}.tolerance);
  EXPECT_EQ(o.unknowns, 3U);
  EXPECT_EQ(o.held, 0U);
  EXPECT_EQ(o.pseudo_steps, 0);
  EXPECT_NEAR(d.block("a").cont_states()[0], 2.0, 1e-12);
  EXPECT_NEAR(d.block("a").cont_states()[1], 5.0, 1e-12);
  EXPECT_NEAR(d.block("b").cont_states()[0], 5.0, 1e-12);
  // The outputs were computed at the solution.
  EXPECT_EQ(d.block("b").output()[0], d.block("b").cont_states()[0]);
}

// A lag with a negative rate runs away from its input; its steady state is
// still there, and unstable.
TEST(SteadyState, FindsAnUnstableSteadyStateAndSaysSo) {
  Diagram d;
  d.add_source(constant("u", {4}));
  d.add_block("a", fixture("decay"), params({{1}, {-2}}));
  d.connect(wire("u", 0, "a", 0, 1));
  const SteadyOutcome o = solve_steady_state(d);
  ASSERT_TRUE(o.found) << o.failure;
  EXPECT_FALSE(o.stable);
  EXPECT_NEAR(o.max_real_eigenvalue, 2.0, 1e-6);
  EXPECT_NEAR(d.block("a").cont_states()[0], 4.0, 1e-12);
}

// The hold block's update counter grows by one at every update, so no
// discrete state is a fixed point of its update: nothing is found, with the
// reason, and the block is terminated all the same.
TEST(SteadyState, ReportsADiagramWithoutAFixedPoint) {
  Diagram d;
  d.add_source(constant("u", {3}));
  d.add_block("a", fixture("decay"), params({{0}, {1}}));
  d.add_block("h", fixture("hold"), params({{0, 0, 0}}));
  d.connect(wire("u", 0, "a", 0, 1));
  d.connect(wire("a", 0, "h", 0, 1));
  SteadyOptions options;
  options.max_pseudo_steps = 20;
  const SteadyOutcome o = solve_steady_state(d, options);
  EXPECT_FALSE(o.found);
  EXPECT_THAT(o.failure, HasSubstr("no steady state found"));
  EXPECT_THAT(o.failure, HasSubstr("scaled residual"));
  EXPECT_GT(o.residual, options.tolerance);
  EXPECT_EQ(d.block("h").disc_states()[2], 1.0);  // terminated once
}

// A lag with rate 0 neither moves nor moves anything: it is held at its
// start, and the held discrete terminations counter of the hold block too.
TEST(SteadyState, HoldsUnknownsThatNeverChange) {
  Diagram d;
  d.add_source(constant("u", {3, 8}));
  d.add_block("frozen", fixture("decay"), params({{1.5}, {0}}));
  d.add_block("lag", fixture("decay"), params({{0}, {0.5}}));
  d.connect(wire("u", 0, "frozen", 0, 1));
  d.connect(wire("u", 1, "lag", 0, 1));
  const SteadyOutcome o = solve_steady_state(d);
  ASSERT_TRUE(o.found) << o.failure;
  EXPECT_EQ(o.unknowns, 1U);
  EXPECT_EQ(o.held, 1U);
  EXPECT_EQ(d.block("frozen").cont_states()[0], 1.5);
  EXPECT_NEAR(d.block("lag").cont_states()[0], 8.0, 1e-12);
  EXPECT_NEAR(o.max_real_eigenvalue, -0.5, 1e-6);
}

TEST(SteadyState, RefusesOptionsOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::function<void(SteadyOptions&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[](SteadyOptions& o) { o.tolerance = 0; }, "the tolerance must be finite and > 0, got 0"},
      {[&](SteadyOptions& o) { o.t = nan; }, "the time t must be finite, got nan"},
      {[](SteadyOptions& o) { o.zero_scale = -1; }, "zero_scale must be finite and > 0, got -1"},
      {[](SteadyOptions& o) { o.max_newton_iterations = 0; }, "max_newton_iterations must be > 0"},
      {[](SteadyOptions& o) { o.max_pseudo_steps = -1; }, "max_pseudo_steps must be >= 0"},
      {[](SteadyOptions& o) { o.first_pseudo_step = 0; }, "first_pseudo_step must be finite"},
      {[](SteadyOptions& o) { o.max_pseudo_time = 0; }, "max_pseudo_time must be > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Diagram d;
    d.add_source(constant("u", {1}));
    d.add_block("a", fixture("decay"), params({{0}, {1}}));
    d.connect(wire("u", 0, "a", 0, 1));
    SteadyOptions options;
    c.change(options);
    try {
      (void)solve_steady_state(d, options);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// Derivatives that are not numbers at the start state end the search at
// once, with the reason.
TEST(SteadyState, ReportsDerivativesThatAreNotFinite) {
  Diagram d;
  d.add_block("bad", fixture("faulty"),
              params({{1}, {0}, {std::numeric_limits<double>::quiet_NaN()}}));
  const SteadyOutcome o = solve_steady_state(d);
  EXPECT_FALSE(o.found);
  EXPECT_EQ(o.failure, "the blocks give no finite derivatives or updates at the start state");
}

// A diagram that cannot run is refused as the simulator refuses it.
TEST(SteadyState, RefusesADiagramThatCannotRun) {
  Diagram d;
  d.add_block("a", fixture("decay"), params({{0}, {1}}));
  EXPECT_THROW((void)solve_steady_state(d), std::runtime_error);
}

}  // namespace
}  // namespace adm1::host

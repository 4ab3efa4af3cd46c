// The engine driving fixture blocks as a host would: known solutions within
// tolerance, samples at the output times, the calling order seen from inside
// the blocks, and runs that fail keeping what they recorded.
#include "host/simulator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::constant;
using ::testing::DoubleEq;
using ::testing::ElementsAre;
using testing::fixture;
using ::testing::HasSubstr;
using testing::params;
using ::testing::Pointwise;
using testing::Recording;
using testing::wire;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row per major step, as the observer sees it.
struct StepLog {
  std::vector<double> t;
  std::vector<std::vector<double>> outputs;  // of the logged block

  StepObserver observer(const std::string& block) {
    return [this, block](double time, Diagram& d) {
      t.push_back(time);
      const auto y = d.block(block).output();
      outputs.emplace_back(y.begin(), y.end());
    };
  }
};

Settings accurate(double t_end, double every) {
  Settings s;
  s.t_end = t_end;
  s.output_every = every;
  s.rtol = 1e-9;
  s.atol = 1e-12;
  return s;
}

// Two lags in series, of both block levels: x_a = (1, 3) e^-t feeds
// x_b' = -2 (x_b - x_a0), x_b(0) = 0, so x_b = 2 (e^-t - e^-2t).
TEST(Simulator, FollowsAKnownSolutionThroughBothBlockLevels) {
  Diagram d;
  d.add_source(constant("zero", {0, 0}));
  d.add_block("a", fixture("decay"), params({{1, 3}, {1}}));
  d.add_block("b", fixture("decay_level1"), params({{0}, {2}}));
  d.connect(wire("zero", 0, "a", 0, 2));
  d.connect(wire("a", 0, "b", 0, 1));

  Recording a;
  StepLog b;
  const Outcome outcome = simulate(d, accurate(5, 0.5), Probe{"a"}, a.sink(), b.observer("b"));
  ASSERT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_EQ(outcome.t_reached, 5);
  ASSERT_EQ(a.times.size(), 11U);
  for (std::size_t k = 0; k < a.times.size(); ++k) {
    const double t = a.times[k];
    EXPECT_NEAR(a.values[k][0], std::exp(-t), 1e-7) << t;
    EXPECT_NEAR(a.values[k][1], 3 * std::exp(-t), 3e-7) << t;
  }
  ASSERT_GT(b.t.size(), a.times.size());
  for (std::size_t k = 0; k < b.t.size(); ++k) {
    const double t = b.t[k];
    EXPECT_NEAR(b.outputs[k][0], 2 * (std::exp(-t) - std::exp(-2 * t)), 1e-7) << t;
  }
  // The blocks keep their final states after the run.
  EXPECT_EQ(d.block("a").cont_states()[1], a.values.back()[1]);
}

// Between the breakpoints and the end a continuous diagram's outputs come
// from the integrator's interpolation: a finer grid costs no steps, and each
// sample is as accurate as the steps. A diagram with discrete updates steps
// to every output time, where its updates come.
TEST(Simulator, TakesOutputTimesInsideStepsUnlessBlocksUpdate) {
  for (const bool updating : {false, true}) {
    SCOPED_TRACE(updating ? "with an updating block" : "continuous only");
    std::vector<long> steps;
    for (const double every : {5.0, 0.01}) {
      Diagram d;
      d.add_source(constant("zero", {0, 0}));
      d.add_block("a", fixture("decay"), params({{1, 3}, {1}}));
      d.connect(wire("zero", 0, "a", 0, 2));
      if (updating) {
        d.add_block("probe", fixture("hold"), params({{0, 0}}));
        d.connect(wire("a", 0, "probe", 0, 1));
      }
      Recording a;
      StepLog log;
      const Outcome outcome = simulate(d, accurate(5, every), Probe{"a"}, a.sink(),
                                       log.observer("a"));
      ASSERT_TRUE(outcome.completed) << outcome.failure;
      ASSERT_EQ(a.times.size(), every == 5.0 ? 2U : 501U);
      for (std::size_t k = 0; k < a.times.size(); ++k) {
        EXPECT_NEAR(a.values[k][0], std::exp(-a.times[k]), 1e-7) << a.times[k];
      }
      for (const double t : a.times) {
        EXPECT_EQ(std::count(log.t.begin(), log.t.end(), t), updating || t == 0.0 || t == 5.0)
            << t;
      }
      steps.push_back(outcome.stats.steps);
    }
    if (updating) {
      EXPECT_GE(steps[1], 500);
    } else {
      EXPECT_EQ(steps[1], steps[0]);
    }
  }
}

TEST(Simulator, SamplesAtTheStartEveryIntervalAndTheEnd) {
  struct Case {
    std::string what;
    bool continuous;
    double t_end;
    double every;
    std::vector<double> times;
    double t_start = 0.0;
  };
  const Case cases[] = {
      {"integrated, end off the grid", true, 2.5, 1, {0, 1, 2, 2.5}},
      {"integrated, fine grid", true, 0.5, 0.1, {0, 0.1, 0.2, 0.3, 0.4, 0.5}},
      {"integrated, no time", true, 0, 1, {0}},
      {"integrated, a later start", true, 12, 0.75, {10, 10.75, 11.5, 12}, 10},
      {"discrete only, end off the grid", false, 2.5, 1, {0, 1, 2, 2.5}},
      {"discrete only, a later start", false, 7, 1, {5.5, 6.5, 7}, 5.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    d.add_source(constant("s", {1}));
    if (c.continuous) {
      d.add_block("probe", fixture("decay"), params({{0}, {1}}));
    } else {
      d.add_block("probe", fixture("hold"), params({{0, 0}}));
    }
    d.connect(wire("s", 0, "probe", 0, 1));
    Recording r;
    Settings settings = accurate(c.t_end, c.every);
    settings.t_start = c.t_start;
    const Outcome outcome = simulate(d, settings, Probe{"probe"}, r.sink());
    ASSERT_TRUE(outcome.completed) << outcome.failure;
    EXPECT_EQ(r.times, c.times);
    EXPECT_EQ(outcome.t_reached, c.times.back());
    if (!c.continuous) {
      EXPECT_EQ(outcome.stats.steps, 0);
    }
  }
}

// Every integrator step is a major step: the observer sees each, and each
// discrete block updates once per major step, after all outputs, so that its
// outputs show what the previous update stored.
TEST(Simulator, UpdatesOncePerMajorStepAfterTheOutputs) {
  Diagram d;
  d.add_source(constant("zero", {0}));
  d.add_block("lag", fixture("decay"), params({{1}, {1}}));
  d.add_block("h1", fixture("hold"), params({{42, 0}}));
  d.add_block("h2", fixture("hold"), params({{43, 0}}));
  d.connect(wire("zero", 0, "lag", 0, 1));
  d.connect(wire("lag", 0, "h1", 0, 1));
  d.connect(wire("h1", 0, "h2", 0, 1));

  struct Row {
    double lag;
    double h1_held;
    double h1_count;
    double h2_held;
    double h2_count;
  };
  std::vector<Row> rows;
  const StepObserver observer = [&](double /*t*/, Diagram& diagram) {
    const auto h1 = diagram.block("h1").output();
    const auto h2 = diagram.block("h2").output();
    rows.push_back(Row{diagram.block("lag").output()[0], h1[0], h1[1], h2[0], h2[1]});
  };
  Recording r;
  const Outcome outcome = simulate(d, accurate(3, 1), Probe{"h1"}, r.sink(), observer);
  ASSERT_TRUE(outcome.completed) << outcome.failure;

  ASSERT_EQ(rows.size(), static_cast<std::size_t>(outcome.stats.steps) + 1);
  EXPECT_EQ(rows[0].h1_held, 42);  // initial conditions come before the first outputs
  EXPECT_EQ(rows[0].h2_held, 43);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rows[k].h1_count, static_cast<double>(k));
    EXPECT_EQ(rows[k].h2_count, static_cast<double>(k));
    if (k >= 1) {
      EXPECT_EQ(rows[k].h1_held, rows[k - 1].lag);
      EXPECT_EQ(rows[k].h2_held, rows[k - 1].h1_held);
    }
  }
  EXPECT_EQ(d.block("h1").disc_states()[1], static_cast<double>(rows.size()));
  // The samples are the outputs of their major step, before its update.
  ASSERT_EQ(r.times.size(), 4U);
  EXPECT_EQ(r.values.back()[1], static_cast<double>(rows.size() - 1));
}

// A step of the influent at a breakpoint: the integrator stops on it and
// restarts, so the lag follows 1 - e^(-3 (t - 1)) from there; the step that
// ends on the breakpoint sees the input from before it, so the lag is still
// exactly 0 there. The source is
// evaluated once per right-hand side and once per major step, which ties
// the statistics to what happened across the restart.
TEST(Simulator, StopsAndRestartsAtABreakpoint) {
  long source_calls = 0;
  Diagram d;
  d.add_source(Source{.label = "step",
                      .width = 1,
                      .values =
                          [&](double t, std::span<double> out) {
                            ++source_calls;
                            out[0] = t < 1.0 ? 0.0 : 1.0;
                          },
                      .breakpoints = {1.0}});
  d.add_block("lag", fixture("decay"), params({{0}, {3}}));
  d.connect(wire("step", 0, "lag", 0, 1));
  StepLog log;
  const Outcome outcome = simulate(d, accurate(3, 0.75), Probe{"lag"}, {}, log.observer("lag"));
  ASSERT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_THAT(log.t, ::testing::Contains(1.0));
  for (std::size_t k = 0; k < log.t.size(); ++k) {
    const double t = log.t[k];
    const double expected = t <= 1.0 ? 0.0 : 1.0 - std::exp(-3.0 * (t - 1.0));
    EXPECT_NEAR(log.outputs[k][0], expected, 1e-7) << t;
    if (t <= 1.0) {
      EXPECT_EQ(log.outputs[k][0], 0.0) << t;
    }
  }
  // Once per right-hand side, per major step (the steps and the start) and
  // per output time inside a step (0.75, 1.5 and 2.25).
  EXPECT_EQ(source_calls, outcome.stats.rhs_evals + outcome.stats.steps + 1 + 3);
}

TEST(Simulator, CountsTheIntegratorsWork) {
  Diagram d;
  d.add_source(constant("zero", {0, 0, 0}));
  d.add_block("a", fixture("decay"), params({{1, 2, 3}, {50}}));
  d.connect(wire("zero", 0, "a", 0, 3));
  const Outcome outcome = simulate(d, accurate(10, 1), Probe{"a"}, {});
  ASSERT_TRUE(outcome.completed) << outcome.failure;
  const Stats& s = outcome.stats;
  EXPECT_GT(s.steps, 10);
  EXPECT_GE(s.jac_evals, 1);
  // A difference-quotient Jacobian costs one evaluation per state.
  EXPECT_EQ(s.lin_rhs_evals, 3 * s.jac_evals);
  EXPECT_GT(s.rhs_evals, s.steps + s.lin_rhs_evals);
  EXPECT_GT(s.wall_seconds, 0.0);
}

TEST(Simulator, KeepsEveryStepWithinTheLargestStep) {
  Diagram d;
  d.add_source(constant("zero", {0}));
  d.add_block("a", fixture("decay"), params({{1}, {1}}));
  d.connect(wire("zero", 0, "a", 0, 1));
  Settings settings = accurate(1, 1);
  settings.max_step = 0.05;
  StepLog log;
  const Outcome outcome = simulate(d, settings, Probe{"a"}, {}, log.observer("a"));
  ASSERT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_GE(outcome.stats.steps, 20);
  for (std::size_t k = 1; k < log.t.size(); ++k) {
    EXPECT_LE(log.t[k] - log.t[k - 1], 0.05 * (1 + 1e-9)) << log.t[k];
  }
}

TEST(Simulator, RunsTheSameDiagramAgainFromItsInitialConditions) {
  Diagram d;
  d.add_source(constant("zero", {0}));
  d.add_block("a", fixture("decay"), params({{1}, {1}}));
  d.connect(wire("zero", 0, "a", 0, 1));
  Recording first;
  Recording second;
  ASSERT_TRUE(simulate(d, accurate(2, 1), Probe{"a"}, first.sink()).completed);
  ASSERT_TRUE(simulate(d, accurate(2, 1), Probe{"a"}, second.sink()).completed);
  EXPECT_EQ(first.values, second.values);
}

// What a failed run reports, and that it keeps every sample up to then.
TEST(Simulator, StopsAtABlockThatGoesWrongAndKeepsTheSamples) {
  struct Case {
    std::string what;
    std::function<void(Diagram&)> build;
    std::vector<double> samples;
    double t_reached_at_least;
    double t_reached_below;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"NaN derivative from some time on",
       [](Diagram& d) {
         d.add_block("bad", fixture("faulty"), params({{1}, {2.5}, {kNaN}}));
       },
       {0, 1, 2},
       2,
       2.5,
       {"the integrator's step has shrunk below the rounding of t at t = 2.5",
        "(last refused right-hand side: block bad: derivative 0 is nan at t = 2.5"}},
      {"NaN derivative from the start",
       [](Diagram& d) {
         d.add_block("bad", fixture("faulty"), params({{1}, {0}, {kNaN}}));
       },
       {0},
       0,
       1e-300,
       {"integrator failed after t = 0: CV_FIRST_RHSFUNC_ERR",
        "(block bad: derivative 0 is nan at t = 0)"}},
      {"NaN initial state",
       [](Diagram& d) {
         d.add_block("bad", fixture("faulty"), params({{kNaN}, {9}, {0}}));
       },
       {},
       0,
       1e-300,
       {"block bad: continuous state 0 is nan at t = 0"}},
      {"NaN held by a discrete block",
       [](Diagram& d) {
         d.add_source(Source{
             .label = "s",
             .width = 1,
             .values = [](double t, std::span<double> out) { out[0] = t < 1.5 ? 1.0 : kNaN; },
             .breakpoints = {}});
         d.add_block("bad", fixture("hold"), params({{0, 0}}));
         d.connect(wire("s", 0, "bad", 0, 1));
       },
       {0, 1, 2},
       2,
       2 + 1e-12,
       {"block bad: discrete state 0 is nan at t = 2"}},
      {"source throwing inside the integrator",
       [](Diagram& d) {
         d.add_source(Source{.label = "s",
                             .width = 1,
                             .values =
                                 [](double t, std::span<double> out) {
                                   if (t > 1.2) throw std::runtime_error("no influent after 1.2");
                                   out[0] = 0.0;
                                 },
                             .breakpoints = {}});
         d.add_block("bad", fixture("decay"), params({{1}, {1}}));
         d.connect(wire("s", 0, "bad", 0, 1));
       },
       {0, 1},
       1,
       1.2 + 1e-12,
       {"CV_", "the right-hand side threw: no influent after 1.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    c.build(d);
    Recording r;
    const Outcome outcome = simulate(d, accurate(5, 1), Probe{"bad"}, r.sink());
    EXPECT_FALSE(outcome.completed);
    EXPECT_THAT(r.times, Pointwise(DoubleEq(), c.samples));
    EXPECT_GE(outcome.t_reached, c.t_reached_at_least);
    EXPECT_LT(outcome.t_reached, c.t_reached_below);
    for (const std::string& m : c.messages) EXPECT_THAT(outcome.failure, HasSubstr(m));
  }
}

// The step limit counts from the last stop of any kind, output time or
// breakpoint, and the message names the stop the run was heading for; how
// the user raises the limit is the front end's to say. With steps of
// 0.01 d, the stretches 0 to 0.5 and 0.5 to 1 take 50 steps each.
TEST(Simulator, StopsWhenAStretchBetweenStopsTakesTooManySteps) {
  struct Case {
    std::string what;
    std::vector<double> breakpoints;
    long max_steps;
    std::string message;  // empty: the run completes
  };
  const std::vector<Case> cases = {
      {"to an output time",
       {},
       30,
       "more than 30 integrator steps from t = 0 d without reaching the output time 1 d"},
      {"to a breakpoint",
       {0.5},
       30,
       "more than 30 integrator steps from t = 0 d without reaching the step breakpoint at "
       "0.5 d"},
      {"counted afresh after a breakpoint", {0.5}, 60, ""},
      {"after a breakpoint, to the output time",
       {0.5},
       45,
       "more than 45 integrator steps from t = 0 d without reaching the step breakpoint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    d.add_source(Source{.label = "step",
                        .width = 1,
                        .values = [](double t, std::span<double> out) { out[0] = t; },
                        .breakpoints = c.breakpoints});
    d.add_block("a", fixture("decay"), params({{1}, {1}}));
    d.connect(wire("step", 0, "a", 0, 1));
    Settings settings = accurate(1, 1);
    settings.rtol = 1e-3;  // loose, so that every step is the largest, 0.01 d
    settings.atol = 1e-6;
    settings.max_step = 0.01;
    settings.initial_step = 0.01;
    settings.max_steps = c.max_steps;
    Recording r;
    const Outcome outcome = simulate(d, settings, Probe{"a"}, r.sink());
    if (c.message.empty()) {
      EXPECT_TRUE(outcome.completed) << outcome.failure;
      EXPECT_FALSE(outcome.step_limit);
      continue;
    }
    EXPECT_FALSE(outcome.completed);
    EXPECT_TRUE(outcome.step_limit);
    EXPECT_THAT(outcome.failure, HasSubstr(c.message));
    EXPECT_THAT(outcome.failure, Not(HasSubstr("raises")));
    // Where it stopped is the outcome's to say, once: the front ends print it.
    EXPECT_THAT(outcome.failure, Not(HasSubstr("stopped at")));
    EXPECT_GT(outcome.t_reached, 0.0);
    EXPECT_THAT(r.times, ElementsAre(0.0));
  }
}

// However a run ends, every block is terminated once.
TEST(Simulator, TerminatesTheBlocksHoweverTheRunEnds) {
  struct Case {
    std::string what;
    double failure_time;  // of the faulty block's derivative
    double sink_refuses_after;
    std::string ending;
  };
  const Case cases[] = {
      {"completed", 99, 99, "completed"},
      {"integrator failure", 0, 99, "failed"},
      {"sink exception", 99, 0.5, "threw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    d.add_block("lag", fixture("faulty"), params({{1}, {c.failure_time}, {kNaN}}));
    d.add_block("watch", fixture("hold"), params({{0, 0}}));
    d.connect(wire("lag", 0, "watch", 0, 1));
    const SampleSink sink = [&](double t, std::span<const double> /*v*/) {
      if (t > c.sink_refuses_after) throw std::runtime_error("refused");
    };
    std::string ending;
    try {
      ending = simulate(d, accurate(2, 1), Probe{"lag"}, sink).completed ? "completed" : "failed";
    } catch (const std::runtime_error&) {
      ending = "threw";
    }
    EXPECT_EQ(ending, c.ending);
    EXPECT_EQ(d.block("watch").disc_states()[2], 1.0);
  }
}

// A sink that cannot take a sample (a full disk, say) ends the run with its
// own exception; the blocks are left with valid states all the same.
TEST(Simulator, PassesTheSinksExceptionOnAndLeavesTheBlocksWhole) {
  Diagram d;
  d.add_source(constant("zero", {0}));
  d.add_block("a", fixture("decay"), params({{1}, {1}}));
  d.connect(wire("zero", 0, "a", 0, 1));
  double last = kNaN;
  const SampleSink sink = [&](double t, std::span<const double> v) {
    if (t > 1.5) throw std::runtime_error("disk full");
    last = v[0];
  };
  EXPECT_THROW(simulate(d, accurate(3, 1), Probe{"a"}, sink), std::runtime_error);
  EXPECT_NEAR(last, std::exp(-1.0), 1e-7);
  EXPECT_NEAR(d.block("a").cont_states()[0], std::exp(-2.0), 1e-7);
}

}  // namespace
}  // namespace adm1::host

namespace adm1::host {
namespace {

// What a front end adds through the watch: a stop request polled at every
// step, a check of the probe's outputs before they are recorded, and names
// for the elements in messages.
TEST(SimulatorWatch, EndsTheRunAsAFailureKeepingWhatCameBefore) {
  struct Case {
    std::string what;
    Watch watch;
    std::vector<double> samples;
    double t_reached_at_least;
    double t_reached_below;
    std::string message;
  };
  const auto after = [](double t_stop) {
    auto seen = std::make_shared<double>(0.0);
    Watch w;
    w.check_outputs = [seen](double t, std::span<const double>) -> std::optional<std::string> {
      *seen = t;
      return std::nullopt;
    };
    w.stop_requested = [seen, t_stop] { return *seen >= t_stop; };
    return w;
  };
  Watch below_half;
  below_half.check_outputs = [](double t, std::span<const double> y) -> std::optional<std::string> {
    if (y[1] < 0.5) return "y[1] below 0.5 at t = " + std::to_string(t);
    return std::nullopt;
  };
  Watch at_once;
  at_once.stop_requested = [] { return true; };
  const Case cases[] = {
      // x = (1, 3) e^-t: element 1 passes 0.5 at t = ln 6 = 1.79.
      {"an output the front end refuses", below_half, {0, 1}, 1.79, 1.9, "y[1] below 0.5"},
      {"a stop request after 2.5 d", after(2.5), {0, 1, 2}, 2.5, 2.6, "stopped on request"},
      {"a stop request at once", at_once, {0}, 0, 1e-300, "stopped on request at t = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagram d;
    d.add_source(constant("zero", {0, 0}));
    d.add_block("a", fixture("decay"), params({{1, 3}, {1}}));
    d.connect(wire("zero", 0, "a", 0, 2));
    Recording r;
    const Outcome outcome = simulate(d, accurate(5, 1), Probe{"a"}, r.sink(), {}, c.watch);
    EXPECT_FALSE(outcome.completed);
    EXPECT_THAT(r.times, Pointwise(DoubleEq(), c.samples));
    EXPECT_GE(outcome.t_reached, c.t_reached_at_least);
    EXPECT_LT(outcome.t_reached, c.t_reached_below);
    EXPECT_THAT(outcome.failure, HasSubstr(c.message));
  }
}

TEST(SimulatorWatch, NamesTheElementsInMessages) {
  Watch named;
  named.element_name = [](const std::string& block, VectorKind vector, std::size_t index) {
    return block + "/" + vector_text(vector) + "/x" + std::to_string(index);
  };
  Diagram d;
  d.add_block("bad", fixture("faulty"), params({{kNaN}, {9}, {0}}));
  const Outcome outcome = simulate(d, accurate(5, 1), Probe{"bad"}, {}, {}, named);
  EXPECT_THAT(outcome.failure,
              HasSubstr("block bad: continuous state bad/continuous state/x0 is nan at t = 0"));
}

}  // namespace
}  // namespace adm1::host

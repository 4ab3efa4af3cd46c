// Where a run stops: 0, every output interval, the end, and every breakpoint
// inside the run, each once.
#include "host/stop_times.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace adm1::host {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAreArray;
using ::testing::Pointwise;

struct Stops {
  std::vector<double> t;
  std::vector<bool> output;
  std::vector<bool> breakpoint;
};

Stops all(double t_end, double every, std::vector<double> breakpoints, double t_start = 0.0,
          std::vector<double> samples = {}) {
  StopTimes stops(t_start, t_end, every, std::move(breakpoints), std::move(samples));
  Stops out;
  while (const auto s = stops.next()) {
    out.t.push_back(s->t);
    out.output.push_back(s->output);
    out.breakpoint.push_back(s->breakpoint);
  }
  return out;
}

TEST(StopTimes, CoverZeroEveryIntervalTheEndAndTheBreakpoints) {
  struct Case {
    std::string what;
    double t_end;
    double every;
    std::vector<double> breakpoints;
    std::vector<double> t;
    std::vector<bool> output;
    std::vector<bool> breakpoint;
  };
  const Case cases[] = {
      {"end on the grid", 3, 1, {}, {0, 1, 2, 3}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {"end off the grid", 2.5, 1, {}, {0, 1, 2, 2.5}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {"interval beyond the end", 0.5, 1, {}, {0, 0.5}, {1, 1}, {0, 0}},
      {"no time at all", 0, 1, {}, {0}, {1}, {0}},
      {"breakpoints between outputs",
       2,
       1,
       {1.5, 0.25},
       {0, 0.25, 1, 1.5, 2},
       {1, 0, 1, 0, 1},
       {0, 1, 0, 1, 0}},
      {"breakpoint on an output", 2, 1, {1}, {0, 1, 2}, {1, 1, 1}, {0, 1, 0}},
      {"breakpoint within rounding of an output",
       1,
       0.1,
       {0.3},
       {0, 0.1, 0.2, 0.1 * 3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"repeated breakpoints", 2, 1, {0.5, 0.5, 0.5}, {0, 0.5, 1, 2}, {1, 0, 1, 1}, {0, 1, 0, 0}},
      {"breakpoints outside the run", 2, 1, {-1, 0, 2, 3}, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Stops s = all(c.t_end, c.every, c.breakpoints);
    EXPECT_THAT(s.t, Pointwise(DoubleEq(), c.t));
    EXPECT_THAT(s.output, ElementsAreArray(c.output));
    EXPECT_THAT(s.breakpoint, ElementsAreArray(c.breakpoint));
  }
}

// Measurements' times are outputs between the grid's, one with a grid time
// or a breakpoint they fall on, and those outside the run are dropped.
TEST(StopTimes, TakeExtraSamplesBetweenTheGridsTimes) {
  const Stops s = all(3, 1, {1.5}, 0, {2.25, 0.5, 1.5, 2, -1, 3, 4});
  EXPECT_THAT(s.t, Pointwise(DoubleEq(), std::vector<double>{0, 0.5, 1, 1.5, 2, 2.25, 3}));
  EXPECT_THAT(s.output, ElementsAreArray(std::vector<bool>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_THAT(s.breakpoint, ElementsAreArray(std::vector<bool>{0, 0, 0, 1, 0, 0, 0}));
}

// Where the integrator must not step past, as the stops go by: the next
// breakpoint, then the end; only the last stop is the end.
TEST(StopTimes, NameTheNextHardStop) {
  StopTimes stops(0, 3, 1, {1.5, 2});
  std::vector<double> hard;
  std::vector<bool> end;
  while (const std::optional<StopTime> stop = stops.next()) {
    end.push_back(stop->end);
    const StopTime h = stops.next_hard_stop();
    EXPECT_EQ(h.breakpoint, !h.end) << h.t;
    hard.push_back(h.t);
  }
  // After 0, 1, 1.5 (breakpoint), 2 (output and breakpoint), 3 (end).
  EXPECT_THAT(hard, Pointwise(DoubleEq(), std::vector<double>{1.5, 1.5, 2, 3, 3}));
  EXPECT_THAT(end, ElementsAreArray(std::vector<bool>{0, 0, 0, 0, 1}));
}

TEST(StopTimes, StartWhereTheRunStarts) {
  const Stops s = all(202.5, 1, {150, 201.25, 203}, 200);
  EXPECT_THAT(s.t, Pointwise(DoubleEq(), std::vector<double>{200, 201, 201.25, 202, 202.5}));
  EXPECT_THAT(s.output, ElementsAreArray(std::vector<bool>{1, 1, 0, 1, 1}));
}

// Output times are the decimal sums start + k * every, not a running sum and
// not k * every in binary: after many intervals each is still the double that
// its decimal text reads as (3 * 0.3 is 0.8999999999999999 in binary).
TEST(StopTimes, FallOnTheDecimalGrid) {
  struct Case {
    double t_start;
    double every;
    double t_end;
    int decimals;
  };
  const Case cases[] = {{0, 0.1, 1000, 1},
                        {0, 0.3, 100, 1},
                        {200, 0.3, 300, 1},
                        {0.05, 0.25, 50, 2},
                        {0, 1.0 / 24.0, 10, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t_start) + " + k * " + std::to_string(c.every));
    const Stops s = all(c.t_end, c.every, {}, c.t_start);
    ASSERT_GT(s.t.size(), 100U);
    for (std::size_t k = 0; k + 1 < s.t.size(); ++k) {
      if (c.decimals < 0) {
        // No short decimal form: the plain product, which does not drift.
        EXPECT_EQ(s.t[k], c.t_start + static_cast<double>(k) * c.every) << k;
        continue;
      }
      const long scale = c.decimals == 1 ? 10 : 100;
      const long start = std::lround(c.t_start * static_cast<double>(scale));
      const long every = std::lround(c.every * static_cast<double>(scale));
      const long units = start + static_cast<long>(k) * every;
      const std::string text = std::to_string(units / scale) + "." +
                               std::string(c.decimals == 2 && units % scale < 10 ? "0" : "") +
                               std::to_string(units % scale);
      EXPECT_EQ(s.t[k], std::stod(text)) << k << ": " << text;
    }
  }
}

}  // namespace
}  // namespace adm1::host

// Where a run stops: 0, every output interval, the end, and every breakpoint
// inside the run, each once.
#include "host/stop_times.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adm1::engine {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAreArray;
using ::testing::Pointwise;

struct Stops {
  std::vector<double> t;
  std::vector<bool> output;
  std::vector<bool> breakpoint;
};

Stops all(double t_end, double every, std::vector<double> breakpoints) {
  StopTimes stops(t_end, every, std::move(breakpoints));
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

// Output times are multiples of the interval, not a running sum: after many
// intervals they still fall on the grid exactly.
TEST(StopTimes, DoNotDriftOverManyIntervals) {
  const Stops s = all(1000, 0.1, {});
  ASSERT_EQ(s.t.size(), 10001U);
  for (std::size_t k = 0; k < s.t.size(); ++k) {
    EXPECT_EQ(s.t[k], static_cast<double>(k) * 0.1) << k;
  }
}

}  // namespace
}  // namespace adm1::engine

// The iteration itself, on residuals small enough to follow by hand.
#include "model/newton.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace adm1::model {
namespace {

// A residual and slope that note every iterate they are asked about.
struct Recorder {
  std::vector<double> equ_iterates;
  std::vector<double> grad_iterates;
};

template <typename R, typename G>
int run(std::span<double> states, Recorder& rec, R residual, G slope) {
  return newton_raphson(
      states,
      [&](std::span<double> x) {
        rec.equ_iterates.push_back(x[kSolved]);
        return residual(x[kSolved]);
      },
      [&](std::span<const double> x) {
        rec.grad_iterates.push_back(x[kSolved]);
        return slope(x[kSolved]);
      });
}

TEST(Newton, TakesOneStepEvenFromAStartWithinTolerance) {
  // Residual x - 2 with a deliberately wrong slope 0.5: the start residual
  // 4e-13 is within TOL, yet its step (-8e-13) is applied and stored.
  const double start = 2.0 + 4e-13;
  std::array<double, 1> x{start};
  Recorder rec;
  const int steps = run(
      x, rec, [](double v) { return v - 2.0; }, [](double) { return 0.5; });
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(x[kSolved], start - (start - 2.0) / 0.5);
  EXPECT_LT(x[kSolved], 2.0);
  EXPECT_EQ(rec.grad_iterates, rec.equ_iterates);  // both at the same iterate
}

// A constant residual r with slope -1 moves the iterate by +r per step, so the
// loop either stops after its first step or runs to the limit.
struct ConstantResidualCase {
  double r;
  int steps;
};

class NewtonToleranceBounds : public ::testing::TestWithParam<ConstantResidualCase> {};

TEST_P(NewtonToleranceBounds, EndsOnResidualWithinClosedBounds) {
  const auto [r, expected_steps] = GetParam();
  std::array<double, 1> x{1.0};
  Recorder rec;
  const int steps = run(
      x, rec, [r](double) { return r; }, [](double) { return -1.0; });
  EXPECT_EQ(steps, expected_steps);
  EXPECT_EQ(rec.equ_iterates.size(), static_cast<std::size_t>(expected_steps));
  EXPECT_EQ(rec.grad_iterates.size(), static_cast<std::size_t>(expected_steps));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Residuals, NewtonToleranceBounds,
    ::testing::Values(ConstantResidualCase{0.0, 1}, ConstantResidualCase{5e-13, 1},
                      ConstantResidualCase{1e-12, 1}, ConstantResidualCase{-1e-12, 1},
                      ConstantResidualCase{std::nextafter(1e-12, kInf), 1000},
                      ConstantResidualCase{std::nextafter(-1e-12, -kInf), 1000}));

TEST(Newton, StopsAfterMaxStepsKeepingTheLastIterate) {
  std::array<double, 1> x{0.0};
  Recorder rec;
  const int steps = run(
      x, rec, [](double) { return 1.0; }, [](double) { return -1.0; });
  EXPECT_EQ(steps, 1000);
  EXPECT_EQ(static_cast<double>(steps), MaxSteps);
  EXPECT_EQ(rec.equ_iterates.size(), 1000U);
  EXPECT_EQ(rec.equ_iterates.back(), 999.0);
  EXPECT_EQ(x[kSolved], 1000.0);
}

TEST(Newton, FloorsANegativeStepAndGoesOnFromTheFloor) {
  // sqrt(x) - 1 from 9: the first step lands on -3, which becomes 1e-12; the
  // iteration climbs back from there to the root 1.
  std::array<double, 1> x{9.0};
  Recorder rec;
  const int steps = run(
      x, rec, [](double v) { return std::sqrt(v) - 1.0; },
      [](double v) { return 0.5 / std::sqrt(v); });
  ASSERT_GE(rec.equ_iterates.size(), 3U);
  EXPECT_EQ(rec.equ_iterates[0], 9.0);
  EXPECT_EQ(rec.equ_iterates[1], kFloor);
  EXPECT_LT(steps, 1000);
  EXPECT_NEAR(x[kSolved], 1.0, 1e-12);
}

TEST(Newton, ZeroIterateIsFlooredToo) {
  // Residual x with slope 1: every step lands exactly on 0. From 2 the first
  // step gives 0, stored as 1e-12; the residual there is within TOL, so one
  // more step is taken, to 0 again, and floored again.
  std::array<double, 1> x{2.0};
  Recorder rec;
  const int steps = run(
      x, rec, [](double v) { return v; }, [](double) { return 1.0; });
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(rec.equ_iterates[1], kFloor);
  EXPECT_EQ(x[kSolved], kFloor);
}

TEST(Newton, ResidualThatStaysOutsideToleranceAtTheFloorRunsAllSteps) {
  // x + 1 has its root at -1: every step lands there and is floored.
  std::array<double, 1> x{1.0};
  Recorder rec;
  const int steps = run(
      x, rec, [](double v) { return v + 1.0; }, [](double) { return 1.0; });
  EXPECT_EQ(steps, 1000);
  EXPECT_EQ(x[kSolved], kFloor);
}

TEST(Newton, NanResidualEndsTheLoopAndIsNotFloored) {
  std::array<double, 1> x{1.0};
  Recorder rec;
  const int steps = run(
      x, rec, [](double) { return std::numeric_limits<double>::quiet_NaN(); },
      [](double) { return 1.0; });
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(std::isnan(x[kSolved]));
}

TEST(Newton, NanIterateFromABrokenStepIsFlooredAndTheIterationGoesOn) {
  // inf / inf makes the first iterate NaN while the residual (inf) is a
  // number: the step broke down, not the residual, so it becomes 1e-12.
  std::array<double, 1> x{1.0};
  Recorder rec;
  const int steps = run(
      x, rec, [](double v) { return v == 1.0 ? kInf : v; }, [](double) { return kInf; });
  ASSERT_EQ(rec.equ_iterates.size(), 2U);
  EXPECT_EQ(rec.equ_iterates[1], kFloor);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(x[kSolved], kFloor);
}

TEST(Newton, ResidualMayWriteFurtherStatesWhichKeepTheIterateBeforeTheLastStep) {
  // Residual x^2 - 2 also writes the iterate it saw into state 1.
  std::array<double, 2> x{1.0, 0.0};
  std::vector<double> seen;
  const int steps = newton_raphson(
      std::span<double>(x),
      [&](std::span<double> s) {
        seen.push_back(s[kSolved]);
        s[1] = s[kSolved];
        return s[kSolved] * s[kSolved] - 2.0;
      },
      [](std::span<const double> s) { return 2.0 * s[kSolved]; });
  EXPECT_EQ(static_cast<std::size_t>(steps), seen.size());
  EXPECT_EQ(x[1], seen.back());
  EXPECT_NEAR(x[kSolved], std::sqrt(2.0), 1e-15);
}

}  // namespace
}  // namespace adm1::model

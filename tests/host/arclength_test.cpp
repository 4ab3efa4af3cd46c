// The branch tracer on equations with known curves: a fold it must go round,
// a Hopf point, a transcritical crossing that is a washout when the unknown
// is watched and a branch point when it is not, and an algebraic unknown
// that is eliminated from the eigenvalues.
#include "host/arclength.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace adm1::host {
namespace {

// A problem of `n` unknowns from its residual and Jacobian.
BranchProblem problem(std::size_t n, std::size_t continuous,
                      decltype(BranchProblem::residual) residual,
                      decltype(BranchProblem::jacobian) jacobian) {
  BranchProblem p;
  p.size = n;
  p.continuous = continuous;
  p.residual = std::move(residual);
  p.jacobian = std::move(jacobian);
  p.u_size.assign(n, 1.0);
  p.f_weight.assign(n, 1.0);
  return p;
}

ArclengthOptions range(double min, double max) {
  ArclengthOptions o;
  o.lambda_min = min;
  o.lambda_max = max;
  o.max_step = 0.2;
  return o;
}

// u' = lambda - u^2: stable at u = sqrt(lambda), unstable at -sqrt(lambda);
// the two meet in a fold at lambda = 0.
BranchProblem fold() {
  return problem(
      1, 1,
      [](std::span<const double> u, double lambda, std::span<double> f) {
        f[0] = lambda - u[0] * u[0];
        return true;
      },
      [](std::span<const double> u, double, std::span<double> J) {
        J[0] = -2.0 * u[0];
        return true;
      });
}

TEST(Arclength, GoesRoundAFoldAndLocatesIt) {
  const double start[] = {1.0};
  const Branch b = trace_branch(fold(), start, 1.0, false, range(-1.0, 1.0));
  ASSERT_TRUE(b.complete) << b.end;
  ASSERT_EQ(b.specials.size(), 1U);
  const SpecialPoint& s = b.specials[0];
  EXPECT_EQ(s.kind, SpecialKind::turning_point);
  const BranchPoint& at = b.points[s.point];
  EXPECT_NEAR(at.lambda, 0.0, 1e-12);
  EXPECT_NEAR(at.u[0], 0.0, 1e-6);
  EXPECT_NEAR(s.eigenvalue.real(), 0.0, 1e-6);
  // Back at the top of the range on the other side of the fold.
  EXPECT_NEAR(b.points.back().lambda, 1.0, 1e-12);
  EXPECT_NEAR(b.points.back().u[0], -1.0, 1e-9);
  for (const BranchPoint& p : b.points) {
    EXPECT_NEAR(p.lambda, p.u[0] * p.u[0], 1e-9);
    if (std::abs(p.u[0]) > 1e-3) {
      EXPECT_EQ(p.stable, p.u[0] > 0.0) << "at u = " << p.u[0];
      EXPECT_NEAR(p.max_real_eigenvalue, -2.0 * p.u[0], 1e-9);
    }
  }
  // The arclength grows along the curve.
  for (std::size_t i = 1; i < b.points.size(); ++i) {
    EXPECT_GT(b.points[i].arclength, b.points[i - 1].arclength);
  }
}

// x' = lambda x - y - x r^2, y' = x + lambda y - y r^2, w' = lambda - w:
// the steady state (0, 0, lambda) has eigenvalues lambda +- i and -1.
TEST(Arclength, LocatesAHopfPointWherePairCrossesTheAxis) {
  const BranchProblem p = problem(
      3, 3,
      [](std::span<const double> u, double lambda, std::span<double> f) {
        const double r2 = u[0] * u[0] + u[1] * u[1];
        f[0] = lambda * u[0] - u[1] - u[0] * r2;
        f[1] = u[0] + lambda * u[1] - u[1] * r2;
        f[2] = lambda - u[2];
        return true;
      },
      [](std::span<const double> u, double lambda, std::span<double> J) {
        const double x = u[0];
        const double y = u[1];
        std::fill(J.begin(), J.end(), 0.0);
        J[0] = lambda - 3 * x * x - y * y;  // column 0: d/dx
        J[1] = 1.0 - 2 * x * y;
        J[3] = -1.0 - 2 * x * y;  // column 1: d/dy
        J[4] = lambda - x * x - 3 * y * y;
        J[8] = -1.0;  // column 2: d/dw
        return true;
      });
  const double start[] = {0.0, 0.0, -0.7};
  const Branch b = trace_branch(p, start, -0.7, true, range(-0.7, 0.9));
  ASSERT_TRUE(b.complete) << b.end;
  ASSERT_EQ(b.specials.size(), 1U);
  const SpecialPoint& s = b.specials[0];
  EXPECT_EQ(s.kind, SpecialKind::hopf);
  EXPECT_NEAR(b.points[s.point].lambda, 0.0, 1e-10);
  EXPECT_NEAR(s.eigenvalue.real(), 0.0, 1e-10);
  EXPECT_NEAR(std::abs(s.eigenvalue.imag()), 1.0, 1e-10);
  EXPECT_TRUE(b.points.front().stable);
  EXPECT_FALSE(b.points.back().stable);
  EXPECT_EQ(b.points.back().unstable_modes, 2);
}

// u' = u (lambda - u): the curve u = lambda crosses u = 0 at lambda = 0.
BranchProblem transcritical() {
  return problem(
      1, 1,
      [](std::span<const double> u, double lambda, std::span<double> f) {
        f[0] = u[0] * (lambda - u[0]);
        return true;
      },
      [](std::span<const double> u, double lambda, std::span<double> J) {
        J[0] = lambda - 2.0 * u[0];
        return true;
      });
}

TEST(Arclength, EndsWhereAWatchedUnknownPassesZero) {
  BranchProblem p = transcritical();
  p.watched.push_back({0, "X"});
  const double start[] = {1.0};
  const Branch b = trace_branch(p, start, 1.0, false, range(-1.0, 1.0));
  ASSERT_TRUE(b.complete) << b.end;
  ASSERT_EQ(b.specials.size(), 1U);
  EXPECT_EQ(b.specials[0].kind, SpecialKind::washout);
  EXPECT_EQ(b.specials[0].label, "washout of X");
  EXPECT_EQ(b.specials[0].point, b.points.size() - 1);
  EXPECT_NEAR(b.points.back().lambda, 0.0, 1e-12);
  EXPECT_NEAR(b.points.back().u[0], 0.0, 1e-12);
  EXPECT_NE(b.end.find("washout of X"), std::string::npos) << b.end;
}

TEST(Arclength, CrossesABranchPointAndNamesIt) {
  const double start[] = {1.0};
  const Branch b = trace_branch(transcritical(), start, 1.0, false, range(-1.0, 1.0));
  ASSERT_TRUE(b.complete) << b.end;
  ASSERT_EQ(b.specials.size(), 1U);
  EXPECT_EQ(b.specials[0].kind, SpecialKind::branch_point);
  EXPECT_NEAR(b.points[b.specials[0].point].lambda, 0.0, 1e-10);
  EXPECT_NEAR(b.specials[0].eigenvalue.real(), 0.0, 1e-9);
  EXPECT_NEAR(b.points.back().lambda, -1.0, 1e-12);
  EXPECT_FALSE(b.points.back().stable);  // u = lambda < 0 is unstable
}

// The fold with its state behind an algebraic unknown: u' = lambda - v^2,
// 0 = v - u. The eigenvalue is the reduced system's, -2u.
TEST(Arclength, EliminatesAlgebraicUnknownsFromTheEigenvalues) {
  const BranchProblem p = problem(
      2, 1,
      [](std::span<const double> u, double lambda, std::span<double> f) {
        f[0] = lambda - u[1] * u[1];
        f[1] = u[1] - u[0];
        return true;
      },
      [](std::span<const double> u, double, std::span<double> J) {
        J[0] = 0.0;  // column u
        J[1] = -1.0;
        J[2] = -2.0 * u[1];  // column v
        J[3] = 1.0;
        return true;
      });
  const double start[] = {1.0, 1.0};
  const Branch b = trace_branch(p, start, 1.0, false, range(0.25, 1.0));
  ASSERT_TRUE(b.complete) << b.end;
  EXPECT_TRUE(b.specials.empty());
  for (const BranchPoint& point : b.points) {
    EXPECT_NEAR(point.max_real_eigenvalue, -2.0 * point.u[0], 1e-9);
  }
  EXPECT_NEAR(b.points.back().lambda, 0.25, 1e-12);
}

// u' = max(0, lambda) - u: the curve has a corner at lambda = 0, where the
// tangent turns by 45 degrees however short the step.
TEST(Arclength, GoesOverAKinkOfTheEquations) {
  const BranchProblem p = problem(
      1, 1,
      [](std::span<const double> u, double lambda, std::span<double> f) {
        f[0] = std::max(0.0, lambda) - u[0];
        return true;
      },
      [](std::span<const double>, double, std::span<double> J) {
        J[0] = -1.0;
        return true;
      });
  const double start[] = {0.0};
  const Branch b = trace_branch(p, start, -1.0, true, range(-1.0, 1.0));
  ASSERT_TRUE(b.complete) << b.end;
  EXPECT_TRUE(b.specials.empty());
  EXPECT_NEAR(b.points.back().u[0], 1.0, 1e-12);
  for (const BranchPoint& point : b.points) {
    EXPECT_NEAR(point.u[0], std::max(0.0, point.lambda), 1e-9);
  }
}

TEST(Arclength, ReportsAStartThatIsNoSolution) {
  const BranchProblem p = problem(
      1, 1,
      [](std::span<const double> u, double, std::span<double> f) {
        f[0] = 1.0 + u[0] * u[0];  // never zero
        return true;
      },
      [](std::span<const double> u, double, std::span<double> J) {
        J[0] = 2.0 * u[0];
        return true;
      });
  const double start[] = {0.5};
  const Branch b = trace_branch(p, start, 0.0, true, range(0.0, 1.0));
  EXPECT_FALSE(b.complete);
  EXPECT_TRUE(b.points.empty());
  EXPECT_NE(b.end.find("no solution"), std::string::npos) << b.end;
}

TEST(Arclength, RefusesOptionsOutOfShape) {
  const double start[] = {1.0};
  ArclengthOptions outside = range(2.0, 3.0);
  EXPECT_THROW((void)trace_branch(fold(), start, 1.0, true, outside), std::invalid_argument);
  ArclengthOptions no_steps = range(0.0, 2.0);
  no_steps.max_step = 0.0;
  EXPECT_THROW((void)trace_branch(fold(), start, 1.0, true, no_steps), std::invalid_argument);
  BranchProblem sizeless = fold();
  sizeless.u_size = {0.0};
  EXPECT_THROW((void)trace_branch(sizeless, start, 1.0, true, range(0.0, 2.0)),
               std::invalid_argument);
}

}  // namespace
}  // namespace adm1::host

// hydrogen_solver driven as a host drives it, and its residual and slope
// checked against each other and against the closed-form root of the
// biomass-free balance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "model/layout.hpp"
#include "model/newton.hpp"
#include "model/parameters.hpp"
#include "solvers/hydrogen_balance.hpp"
#include "tests/solvers/solver_fixture.hpp"

namespace adm1::solvers::testing {
namespace {

namespace eff = model::effluent;
namespace par = model::param;
namespace balance = solvers::hydrogen_solver;

std::vector<mxArray> params(std::vector<double> parameters, double start = 2.4e-7) {
  return {mxArray(std::vector<double>{start}), mxArray(std::move(parameters)),
          mxArray(std::vector<double>{default_V_liq()})};
}

double solve(const std::vector<double>& p, const std::vector<double>& u, double start = 2.4e-7) {
  const auto block = make_block("hydrogen_solver", params(p, start), u);
  block->update(0.0);
  return outputs_of(*block, 1.0)[model::hydrogen::S_h2];
}

// The balance's inputs from an effluent array, to drive the residual and the
// scheme directly where the block does not show what the test needs.
balance::Inputs inputs_from(const model::Parameters& p, const std::vector<double>& u) {
  return balance::inputs_from_effluent(
      p, [&u](eff::Index i) { return u[i]; }, default_V_liq());
}

std::vector<double> without_biomass() {
  std::vector<double> u = default_effluent();
  for (const eff::Index i : {eff::X_su, eff::X_aa, eff::X_fa, eff::X_c4, eff::X_pro, eff::X_h2}) {
    u[i] = 0.0;
  }
  return u;
}

// Root of (Q_D / V_liq) (S_h2_in - S) - kLa (S - 16 K_H_h2 p_gas_h2), the
// balance when no organism grows (kg COD/m3).
double linear_root(const std::vector<double>& p, const std::vector<double>& u) {
  const double factor = (1.0 / p[par::T_base] - 1.0 / p[par::T_op]) / (100.0 * p[par::R]);
  const double K_H_h2 = p[par::K_H_h2_base] * std::exp(-4180.0 * factor);
  const double p_gas_h2 = u[eff::S_gas_h2] * p[par::R] * p[par::T_op] / 16.0;  // bar
  const double D = u[eff::Q_D] / default_V_liq();                              // 1/d
  const double kLa = p[par::kLa];
  return (D * u[eff::S_h2_in] + kLa * 16.0 * K_H_h2 * p_gas_h2) / (D + kLa);
}

// Steps the scheme takes from `start`, and the iterate after the first step.
struct SchemeRun {
  int steps;
  double first;
  double last;
};

SchemeRun run_scheme(const std::vector<double>& p_vector, const std::vector<double>& u,
                     double start) {
  const model::Parameters p = model::load_parameters(p_vector.data());
  const balance::Inputs in = inputs_from(p, u);
  std::vector<double> x{start};
  std::vector<double> seen;
  const int steps = model::newton_raphson(
      std::span<double>(x),
      [&](std::span<double> s) {
        seen.push_back(s[model::kSolved]);
        return balance::Equ(p, in, s);
      },
      [&](std::span<const double> s) { return balance::gradEqu(p, in, s); });
  return {steps, seen.size() > 1 ? seen[1] : x[model::kSolved], x[model::kSolved]};
}

TEST(HydrogenSolver, WithoutBiomassLandsOnTheRootOfTheLinearBalanceInOneStep) {
  const std::vector<double> p = default_parameters();
  const std::vector<double> u = without_biomass();
  const double root = linear_root(p, u);
  ASSERT_GT(root, 0.0);
  EXPECT_NEAR(solve(p, u), root, 1e-12 * root);
  for (const double start : {0.0, 1e-12, 2.4e-7, 1.0}) {
    const SchemeRun r = run_scheme(p, u, start);
    // Up to the rounding of the start itself, which the second step removes.
    EXPECT_NEAR(r.first, root, 1e-12 * root + 1e-15 * start) << "start " << start;
    EXPECT_EQ(r.steps, 2) << "start " << start;  // the second step starts within TOL
    EXPECT_NEAR(r.last, root, 1e-12 * root) << "start " << start;
  }
}

struct NonPositiveRoot {
  const char* label;
  double S_h2_in;   // kg COD/m3
  double S_gas_h2;  // kg COD/m3, unclamped as it comes
};

class HydrogenRootAtOrBelowZero : public ::testing::TestWithParam<NonPositiveRoot> {};

TEST_P(HydrogenRootAtOrBelowZero, LeavesTheFloorAfterAllSteps) {
  const NonPositiveRoot& c = GetParam();
  const std::vector<double> p = default_parameters();
  std::vector<double> u = without_biomass();
  u[eff::S_h2_in] = c.S_h2_in;
  u[eff::S_gas_h2] = c.S_gas_h2;
  ASSERT_LE(linear_root(p, u), 0.0);
  EXPECT_EQ(solve(p, u), model::kFloor);
  // At 1e-12 the residual is about -(Q_D / V_liq + kLa) 1e-12, outside TOL.
  const SchemeRun r = run_scheme(p, u, 2.4e-7);
  EXPECT_EQ(r.steps, 1000);
  EXPECT_EQ(r.last, model::kFloor);
}

INSTANTIATE_TEST_SUITE_P(Balances, HydrogenRootAtOrBelowZero,
                         ::testing::Values(NonPositiveRoot{"no_hydrogen_anywhere", 0.0, 0.0},
                                           NonPositiveRoot{"negative_head_space", 0.0, -1e-5}),
                         [](const auto& test_info) { return test_info.param.label; });

TEST(HydrogenSolver, SolvesTheBalanceOfAHealthyDigester) {
  const std::vector<double> p_vector = default_parameters();
  const std::vector<double> u = default_effluent();
  const double S_h2 = solve(p_vector, u);
  // Dissolved hydrogen of a working digester is of order 1e-7 kg COD/m3.
  EXPECT_GT(S_h2, 1e-9);
  EXPECT_LT(S_h2, 1e-5);
  const model::Parameters p = model::load_parameters(p_vector.data());
  std::vector<double> x{S_h2};
  EXPECT_LT(std::abs(balance::Equ(p, inputs_from(p, u), x)), 1e-12);
  // A warm start needs only a step or two.
  EXPECT_LE(run_scheme(p_vector, u, S_h2).steps, 2);
}

TEST(HydrogenSolver, SlopeIsTheDerivativeOfTheResidual) {
  const std::vector<double> p_vector = default_parameters();
  const model::Parameters p = model::load_parameters(p_vector.data());
  const balance::Inputs in = inputs_from(p, default_effluent());
  for (const double S : {1e-9, 2.4e-7, 1e-5, 1e-3}) {
    const double h = 1e-4 * S;
    std::vector<double> up{S + h};
    std::vector<double> down{S - h};
    std::vector<double> at{S};
    const double central = (balance::Equ(p, in, up) - balance::Equ(p, in, down)) / (2.0 * h);
    const double slope = balance::gradEqu(p, in, std::span<const double>(at));
    EXPECT_NEAR(slope, central, 1e-6 * std::abs(slope)) << "S_h2 " << S;
    // Flow and transfer alone bound it: the slope is at most -Q_D/V_liq - kLa.
    EXPECT_LE(slope, -in.Q_D / in.V_liq - p.kLa) << "S_h2 " << S;
  }
}

TEST(HydrogenSolver, NoValerateOrButyrateStopsC4UptakeWithoutZeroOverZero) {
  // With S_va = S_bu = 0 the c4 shares are 0 / eps, so the result is that of
  // a digester without c4 organisms.
  const std::vector<double> p = default_parameters();
  std::vector<double> no_c4_substrate = default_effluent();
  no_c4_substrate[eff::S_va] = 0.0;
  no_c4_substrate[eff::S_bu] = 0.0;
  std::vector<double> no_c4_organisms = default_effluent();
  no_c4_organisms[eff::X_c4] = 0.0;
  const double S_h2 = solve(p, no_c4_substrate);
  EXPECT_TRUE(std::isfinite(S_h2));
  EXPECT_EQ(S_h2, solve(p, no_c4_organisms));
}

TEST(HydrogenSolver, MoreProducersMeanMoreDissolvedHydrogen) {
  const std::vector<double> p = default_parameters();
  std::vector<double> richer = default_effluent();
  richer[eff::X_su] *= 2.0;
  EXPECT_GT(solve(p, richer), solve(p, default_effluent()));
  std::vector<double> hungrier = default_effluent();
  hungrier[eff::X_h2] *= 2.0;
  EXPECT_LT(solve(p, hungrier), solve(p, default_effluent()));
}

}  // namespace
}  // namespace adm1::solvers::testing

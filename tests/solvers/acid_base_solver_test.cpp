// acid_base_solver driven as a host drives it, checked against the charge
// balance written out here from the chemistry, not from the block's code.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "model/layout.hpp"
#include "tests/solvers/solver_fixture.hpp"

namespace adm1::solvers::testing {
namespace {

namespace ab = model::acid_base;
namespace eff = model::effluent;
namespace par = model::param;

// Equilibrium constants at T_op from the parameter vector (kmole/m3).
struct Constants {
  double K_w, K_a_va, K_a_bu, K_a_pro, K_a_ac, K_a_co2, K_a_IN;
};

Constants constants(const std::vector<double>& p) {
  const double factor = (1.0 / p[par::T_base] - 1.0 / p[par::T_op]) / (100.0 * p[par::R]);
  return {std::pow(10.0, -p[par::pK_w_base]) * std::exp(55900.0 * factor),
          std::pow(10.0, -p[par::pK_a_va_base]),
          std::pow(10.0, -p[par::pK_a_bu_base]),
          std::pow(10.0, -p[par::pK_a_pro_base]),
          std::pow(10.0, -p[par::pK_a_ac_base]),
          std::pow(10.0, -p[par::pK_a_co2_base]) * std::exp(7646.0 * factor),
          std::pow(10.0, -p[par::pK_a_IN_base]) * std::exp(51965.0 * factor)};
}

// The six species at H, in output order after S_H_ion.
std::array<double, 6> species(const Constants& K, const std::vector<double>& u, double H) {
  const auto part = [H](double K_a, double total) { return K_a * total / (K_a + H); };
  return {part(K.K_a_va, u[eff::S_va]),   part(K.K_a_bu, u[eff::S_bu]),
          part(K.K_a_pro, u[eff::S_pro]), part(K.K_a_ac, u[eff::S_ac]),
          part(K.K_a_co2, u[eff::S_IC]),  part(K.K_a_IN, u[eff::S_IN])};
}

// Cations less anions (kmole/m3): zero in an electroneutral liquor.
double charge_balance(const Constants& K, const std::vector<double>& u, double H) {
  const auto [hva, hbu, hpro, hac, hco3, nh3] = species(K, u, H);
  const double cations = u[eff::S_cat] + (u[eff::S_IN] - nh3) + H;
  const double anions =
      hco3 + hac / 64.0 + hpro / 112.0 + hbu / 160.0 + hva / 208.0 + K.K_w / H + u[eff::S_an];
  return cations - anions;
}

std::vector<mxArray> params(std::vector<double> parameters,
                            std::vector<double> start = {1e-7, 0, 0, 0, 0, 0, 0}) {
  return {mxArray(std::move(start)), mxArray(std::move(parameters))};
}

class PureWater : public ::testing::TestWithParam<bool> {};

TEST_P(PureWater, SettlesOnTheSquareRootOfTheWaterConstant) {
  std::vector<double> p = default_parameters();
  const bool at_base_temperature = GetParam();
  if (at_base_temperature) p[par::T_op] = p[par::T_base];
  const std::vector<double> water(model::kEffluentWidth, 0.0);
  const auto block = make_block("acid_base_solver", params(p), water);
  block->update(0.0);
  const std::vector<double> y = outputs_of(*block, 1.0);

  // The loop stops once a residual is within TOL (here |H - sqrt(K_w)| below
  // about 5e-13) and then takes one more, quadratic step: what is left is of
  // order (K_w / H^3 / 2) (5e-13)^2, some 1e-19 kmole/m3.
  const double K_w = constants(p).K_w;
  if (at_base_temperature) {
    EXPECT_EQ(K_w, std::pow(10.0, -p[par::pK_w_base]));
  }
  EXPECT_NEAR(y[ab::S_H_ion], std::sqrt(K_w), 1e-11 * std::sqrt(K_w));
  for (std::size_t i = ab::S_hva; i <= ab::S_nh3; ++i) EXPECT_EQ(y[i], 0.0) << "output " << i;
}

INSTANTIATE_TEST_SUITE_P(Temperatures, PureWater, ::testing::Values(false, true),
                         [](const auto& test_info) {
                           return test_info.param ? "at_T_base" : "at_T_op";
                         });

TEST(AcidBaseSolver, FindsTheElectroneutralPhOfADigesterEffluent) {
  const std::vector<double> p = default_parameters();
  const std::vector<double> u = default_effluent();
  const auto block = make_block("acid_base_solver", params(p), u);
  block->update(0.0);
  const std::vector<double> y = outputs_of(*block, 1.0);

  const Constants K = constants(p);
  const double H = y[ab::S_H_ion];
  // The balance's terms are of order 0.1 kmole/m3; what is left is rounding.
  EXPECT_LT(std::abs(charge_balance(K, u, H)), 1e-15);
  EXPECT_GT(-std::log10(H), 6.8);
  EXPECT_LT(-std::log10(H), 7.8);
  // The species belong to an iterate a tiny step away from the solution.
  const std::array<double, 6> at_solution = species(K, u, H);
  for (std::size_t i = 0; i < at_solution.size(); ++i) {
    EXPECT_NEAR(y[ab::S_hva + i], at_solution[i], 1e-9 * std::abs(at_solution[i])) << i;
  }
}

TEST(AcidBaseSolver, SpeciesBelongToTheIterateBeforeTheFinalStep) {
  // From a converged S_H_ion, the next update takes a single step: its
  // species are those of the previous solution, not of the new one.
  const std::vector<double> p = default_parameters();
  const std::vector<double> u = default_effluent();
  const auto block = make_block("acid_base_solver", params(p), u);
  block->update(0.0);
  const double H1 = outputs_of(*block, 1.0)[ab::S_H_ion];
  block->update(1.0);
  const std::vector<double> y = outputs_of(*block, 2.0);

  const std::array<double, 6> at_H1 = species(constants(p), u, H1);
  for (std::size_t i = 0; i < at_H1.size(); ++i) {
    EXPECT_DOUBLE_EQ(y[ab::S_hva + i], at_H1[i]) << "output " << ab::S_hva + i;
  }
}

TEST(AcidBaseSolver, ConvergesFromAnyNonNegativeStart) {
  // A zero start makes K_w / H infinite in the first residual and the first
  // step NaN; that step is floored and the iteration recovers from 1e-12.
  const std::vector<double> p = default_parameters();
  const std::vector<double> u = default_effluent();
  for (const double start : {0.0, 1e-12, 1e-2, 1.0}) {
    const auto block = make_block("acid_base_solver", params(p, {start, 0, 0, 0, 0, 0, 0}), u);
    block->update(0.0);
    const double H = outputs_of(*block, 1.0)[ab::S_H_ion];
    EXPECT_LT(std::abs(charge_balance(constants(p), u, H)), 1e-15) << "start " << start;
  }
}

TEST(AcidBaseSolver, PassesABrokenParameterOnAsNaN) {
  // A NaN pK_w makes every residual NaN: the update ends at once with NaN,
  // which the digester and the host then see, rather than a plausible pH.
  std::vector<double> p = default_parameters();
  p[par::pK_w_base] = std::nan("");
  const auto block = make_block("acid_base_solver", params(p), default_effluent());
  block->update(0.0);
  EXPECT_TRUE(std::isnan(outputs_of(*block, 1.0)[ab::S_H_ion]));
}

TEST(AcidBaseSolver, NegativeTotalsEnterAsTheyCome) {
  const std::vector<double> p = default_parameters();
  std::vector<double> u = default_effluent();
  u[eff::S_va] = -0.01;
  const auto block = make_block("acid_base_solver", params(p), u);
  block->update(0.0);
  const std::vector<double> y = outputs_of(*block, 1.0);
  EXPECT_LT(y[ab::S_hva], 0.0);
  EXPECT_LT(std::abs(charge_balance(constants(p), u, y[ab::S_H_ion])), 1e-15);
}

TEST(AcidBaseSolver, ReadsTheParameterVectorAfreshInEveryUpdate) {
  std::vector<double> p = default_parameters();
  const std::vector<double> water(model::kEffluentWidth, 0.0);
  const auto block = make_block("acid_base_solver", params(p), water);
  block->update(0.0);
  p[par::T_op] = p[par::T_base];
  block->param(1).values()[par::T_op] = p[par::T_op];
  block->update(1.0);
  EXPECT_NEAR(outputs_of(*block, 2.0)[ab::S_H_ion], 1e-7, 1e-18);
}

}  // namespace
}  // namespace adm1::solvers::testing

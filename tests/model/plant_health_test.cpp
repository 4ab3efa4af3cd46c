// The health flags: each condition raised by its own figure past its own
// threshold, and nothing for a healthy digester.
#include "model/plant_health.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/parameters.hpp"
#include "model/plant_figures.hpp"
#include "tests/model/fixture.hpp"

namespace adm1::model {
namespace {

namespace f = figure;

using adm1::testing::default_parameters;

// Figures of a healthy digester, about those of the default steady state.
PlantFigures healthy() {
  PlantFigures fig{};
  fig.fill(1.0);
  fig[f::methane_fraction] = 0.64;
  fig[f::HRT] = 20.0;
  fig[f::VFA_total] = 0.24;
  fig[f::I_nh3] = 0.31;
  return fig;
}

TEST(PlantHealth, WashoutTimeIsThatOfTheSlowestGroup) {
  // LCFA degraders: 0.06 * 6 - 0.02 = 0.34 per day, the slowest of the seven.
  EXPECT_DOUBLE_EQ(washout_retention_time(default_parameters()), 1.0 / 0.34);
  Parameters starved = default_parameters();
  starved.k_m_ac = 0.0;
  EXPECT_EQ(washout_retention_time(starved), std::numeric_limits<double>::infinity());
}

struct Case {
  std::string condition;
  std::size_t figure;  // figure::Index, or kCount for the pH
  double value;
  double threshold;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.condition << " " << c.value; }

class OneFlag : public ::testing::TestWithParam<Case> {};

TEST_P(OneFlag, NamesItsFigureAndThreshold) {
  const Case& c = GetParam();
  PlantFigures fig = healthy();
  double pH = 7.4;
  if (c.figure == f::kCount) {
    pH = c.value;
  } else {
    fig[c.figure] = c.value;
  }
  const auto flags = health_flags(fig, pH, default_parameters());
  ASSERT_EQ(flags.size(), 1U);
  EXPECT_EQ(flags[0].condition, c.condition);
  EXPECT_EQ(flags[0].figure, c.figure == f::kCount ? "pH" : f::kSignals[c.figure].name);
  EXPECT_EQ(flags[0].value, c.value);
  EXPECT_DOUBLE_EQ(flags[0].threshold, c.threshold);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneFlag,
    ::testing::Values(Case{"souring", f::kCount, 6.5, health::kSouringPh},
                      Case{"souring", f::VFA_total, 3.0, health::kSouringVfa},
                      Case{"ammonia inhibition", f::I_nh3, 0.1, health::kAmmoniaFactor},
                      Case{"washout", f::HRT, 4.0, 2.0 / 0.34},
                      Case{"low methane content", f::methane_fraction, 1e-6, health::kLowMethane}));

TEST(PlantHealth, HealthyDigesterRaisesNothingAndThresholdsThemselvesPass) {
  EXPECT_TRUE(health_flags(healthy(), 7.4, default_parameters()).empty());
  PlantFigures edge = healthy();
  edge[f::VFA_total] = health::kSouringVfa;
  edge[f::I_nh3] = health::kAmmoniaFactor;
  edge[f::methane_fraction] = health::kLowMethane;
  EXPECT_TRUE(health_flags(edge, health::kSouringPh, default_parameters()).empty());
}

}  // namespace
}  // namespace adm1::model

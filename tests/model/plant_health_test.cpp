// The health flags: each condition raised by its own figure past its own
// threshold, and nothing for a healthy digester; the episodes a run's samples
// make of them.
#include "model/plant_health.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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
  fig[f::I_h2_pro] = 0.94;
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
    ::testing::Values(Case{"alkalinity loss", f::kCount, 6.5, health::kLowPh},
                      Case{"overload", f::VFA_total, 3.0, health::kOverloadVfa},
                      Case{"hydrogen inhibition", f::I_h2_pro, 0.3, health::kHydrogenFactor},
                      Case{"ammonia inhibition", f::I_nh3, 0.1, health::kAmmoniaFactor},
                      Case{"washout", f::HRT, 4.0, 2.0 / 0.34},
                      Case{"low methane content", f::methane_fraction, 1e-6, health::kLowMethane}));

TEST(PlantHealth, HealthyDigesterRaisesNothingAndThresholdsThemselvesPass) {
  EXPECT_TRUE(health_flags(healthy(), 7.4, default_parameters()).empty());
  PlantFigures edge = healthy();
  edge[f::VFA_total] = health::kOverloadVfa;
  edge[f::I_nh3] = health::kAmmoniaFactor;
  edge[f::I_h2_pro] = health::kHydrogenFactor;
  edge[f::methane_fraction] = health::kLowMethane;
  EXPECT_TRUE(health_flags(edge, health::kLowPh, default_parameters()).empty());
}

// A low pH is souring when the acids pulled it down and alkalinity loss when
// they are low (a pH of 6.7 with 0.09 kg COD/m3 of acids is no souring); acids
// above the overload level with the pH still held are an overload, and the
// same acids with the pH fallen are souring alone.
TEST(PlantHealth, LowPhIsSouringOrAlkalinityLossByTheAcids) {
  struct Row {
    double pH;
    double vfa;
    std::vector<std::string> conditions;
  };
  const Row rows[] = {
      {6.70, 0.09, {"alkalinity loss"}},
      {6.70, health::kAcidsAccumulate, {"souring"}},
      {6.50, 3.2, {"souring"}},
      {7.10, 3.2, {"overload"}},
      {7.10, 1.0, {}},
  };
  for (const Row& row : rows) {
    PlantFigures fig = healthy();
    fig[f::VFA_total] = row.vfa;
    std::vector<std::string> got;
    for (const HealthFlag& flag : health_flags(fig, row.pH, default_parameters())) {
      got.emplace_back(flag.condition);
    }
    EXPECT_EQ(got, row.conditions) << "pH " << row.pH << ", VFA " << row.vfa;
  }
}

std::vector<HealthFlag> overload_of(double vfa) {
  PlantFigures fig = healthy();
  fig[f::VFA_total] = vfa;
  return health_flags(fig, 7.2, default_parameters());
}

// Daily samples: acids above the overload level from day 2 to day 4, worst on
// day 3, then again on day 7 alone. Each sample stands for a day, half on
// each side, so the first episode held 3 days and the second 1.
TEST(HealthHistory, EpisodesKeepTheirSpanWorstValueAndDays) {
  const double vfa[] = {0.2, 0.3, 2.5, 3.2, 2.4, 0.5, 0.3, 2.1, 0.2};
  HealthHistory history;
  for (std::size_t day = 0; day < std::size(vfa); ++day) {
    history.add(static_cast<double>(day), overload_of(vfa[day]));
  }
  const auto& episodes = history.episodes();
  ASSERT_EQ(episodes.size(), 2U);
  EXPECT_EQ(episodes[0].condition, "overload");
  EXPECT_EQ(episodes[0].figure, "VFA_total");
  EXPECT_EQ(episodes[0].first, 2.0);
  EXPECT_EQ(episodes[0].last, 4.0);
  EXPECT_EQ(episodes[0].worst, 3.2);
  EXPECT_EQ(episodes[0].worst_time, 3.0);
  EXPECT_DOUBLE_EQ(episodes[0].days, 3.0);
  EXPECT_EQ(episodes[1].first, 7.0);
  EXPECT_EQ(episodes[1].last, 7.0);
  EXPECT_DOUBLE_EQ(episodes[1].days, 1.0);
  EXPECT_DOUBLE_EQ(history.days(Condition::overload), 4.0);
  EXPECT_EQ(history.days(Condition::souring), 0.0);
}

// An episode open at the last sample ends there, and the first sample owns no
// time before itself: overloaded throughout 0..2 d at half-day samples is 2 days.
TEST(HealthHistory, EpisodesEndAtTheRunsEnds) {
  HealthHistory history;
  for (const double t : {0.0, 0.5, 1.0, 1.5, 2.0}) history.add(t, overload_of(3.0));
  ASSERT_EQ(history.episodes().size(), 1U);
  EXPECT_DOUBLE_EQ(history.days(Condition::overload), 2.0);
}

// Two digesters overloaded on overlapping days, one of them also short of
// methane: the plant holds a condition on the days any digester holds it,
// overlaps counted once, with the flag of the first digester raising it.
TEST(HealthHistory, APlantHoldsAConditionWhileAnyDigesterDoes) {
  const double a[] = {0.2, 2.5, 2.5, 2.5, 0.2, 0.2, 0.2};
  const double b[] = {0.2, 0.2, 2.6, 2.6, 2.6, 0.2, 0.2};
  HealthHistory plant;
  for (std::size_t day = 0; day < std::size(a); ++day) {
    PlantFigures low_gas = healthy();
    low_gas[f::VFA_total] = b[day];
    low_gas[f::methane_fraction] = day == 5 ? 0.4 : 0.64;
    const std::vector<std::vector<HealthFlag>> digesters{
        overload_of(a[day]), health_flags(low_gas, 7.2, default_parameters())};
    const std::vector<HealthFlag> flags = any_digester_flags(digesters);
    if (day == 2) {
      ASSERT_EQ(flags.size(), 1U);
      EXPECT_EQ(flags.front().value, 2.5);
    }
    plant.add(static_cast<double>(day), flags);
  }
  EXPECT_DOUBLE_EQ(plant.days(Condition::overload), 4.0);
  EXPECT_DOUBLE_EQ(plant.days(Condition::low_methane_content), 1.0);
  EXPECT_EQ(plant.days(Condition::souring), 0.0);
  EXPECT_TRUE(any_digester_flags({}).empty());
}

}  // namespace
}  // namespace adm1::model

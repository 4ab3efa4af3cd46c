// The random numbers and plans of sweeps: the same values on every machine,
// within their bounds, each Latin-hypercube stratum drawn once, grids in the
// order of nested loops.
#include "app/studies/sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/studies/plan.hpp"
#include "app/studies/sweep_file.hpp"

namespace adm1::studies {
namespace {

// Checks the sampling primitives first, then the plans built on them. The plan tests write a sweep
// as text, parse it with study_of and read the resulting Plan by run and factor, where factors
// count in the order the text names them. Three tests share the distributions in kDistributions,
// and probability turns a draw from them back into its place between 0 and 1. Exact comparisons
// mark values that must be reproducible to the last bit; tolerances mark those that pass through
// rounding.
TEST(Sampling, NormalQuantileInvertsTheDistributionFunction) {
  // Reference quantiles to 16 digits; the rest checked against erfc.
  EXPECT_DOUBLE_EQ(normal_quantile(0.975), 1.959963984540054);
  EXPECT_DOUBLE_EQ(normal_quantile(0.5), 0.0);
  EXPECT_NEAR(normal_quantile(1e-10), -6.361340902404056, 1e-14);
  for (const double p : {1e-300, 1e-20, 1e-5, 0.01, 0.2, 0.4, 0.6, 0.9, 0.999, 1.0 - 1e-12}) {
    SCOPED_TRACE(p);
    const double z = normal_quantile(p);
    // Compares the smaller tail, with a tolerance relative to it. At p = 1 - 1e-12 that allows
    // 1e-24, far less than the 1.1e-16 between doubles just below 1, so normal_cdf must return p
    // itself.
    const double back = p < 0.5 ? normal_cdf(z) : 1.0 - normal_cdf(z);
    EXPECT_NEAR(back, p < 0.5 ? p : 1.0 - p, 1e-12 * (p < 0.5 ? p : 1.0 - p));
  }
  // At 0 and 1 the quantile would be infinite, so both ends are refused.
  EXPECT_THROW((void)normal_quantile(0.0), std::domain_error);
  EXPECT_THROW((void)normal_quantile(1.0), std::domain_error);
}

TEST(Sampling, UniformsStayInsideAndPermutationsAreComplete) {
  Engine engine(3);
  for (int i = 0; i < 10000; ++i) {
    const double u = unit_open(engine);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
  for (const std::size_t n : {1U, 2U, 7U, 100U}) {
    std::vector<std::size_t> p = permutation(engine, n);
    std::sort(p.begin(), p.end());
    // Once sorted, a complete permutation reads 0 to n - 1; a repeated or skipped index would
    // shift an entry.
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(p[i], i);
  }
  // No unsigned number lies below 0, so an empty range has to throw.
  EXPECT_THROW((void)below(engine, 0), std::invalid_argument);
}

SweepStudy study_of(const std::string& text) { return parse_sweep(text, "s.toml", "."); }

// Starts with its own table header, so it can follow any text that ends in a newline.
constexpr const char* kRecord = "[record]\nend = [\"pH\"]\n";

TEST(Plan, GridRunsAsNestedLoopsWithTheFirstOutermost) {
  const Plan plan(study_of(std::string("[parameters]\nk_dis = [1, 2]\nk_m_ac = [10, 20, 30]\n") +
                           "[volumes]\nV_liq = { from = 3000, to = 4000, steps = 2 }\n" + kRecord));
  ASSERT_EQ(plan.runs(), 12U);
  std::vector<std::vector<double>> rows;
  for (std::size_t r = 0; r < plan.runs(); ++r) {
    rows.push_back({plan.value(r, 0), plan.value(r, 1), plan.value(r, 2)});
  }
  EXPECT_EQ(rows[0], (std::vector<double>{1, 10, 3000}));
  EXPECT_EQ(rows[1], (std::vector<double>{1, 10, 4000}));
  EXPECT_EQ(rows[2], (std::vector<double>{1, 20, 3000}));
  EXPECT_EQ(rows[11], (std::vector<double>{2, 30, 4000}));
  // Run 5 of 2 x 3 x 2 is 0 * 6 + 2 * 2 + 1: first k_dis, third k_m_ac, second V_liq.
  const scenarios::Scenario s = plan.scenario(5);
  EXPECT_EQ(s.parameters[model::param::k_dis], 1.0);
  EXPECT_EQ(s.parameters[model::param::k_m_ac], 30.0);
  EXPECT_EQ(s.volumes[model::volume::V_liq], 4000.0);
}

TEST(Plan, RangesHitTheirEndsExactly) {
  const Plan plan(study_of(std::string("[parameters]\n") +
                           "k_dis = { from = 0.1, to = 0.7, steps = 4 }\n"
                           "k_m_ac = { from = 1, to = 1000, steps = 4, scale = \"log\" }\n" +
                           kRecord));
  std::vector<double> k_dis;
  std::vector<double> k_m_ac;
  // The second factor turns fastest, so k_dis changes once in 4 runs while runs 0 to 3 cover
  // k_m_ac.
  for (std::size_t r = 0; r < plan.runs(); r += 4) k_dis.push_back(plan.value(r, 0));
  for (std::size_t r = 0; r < 4; ++r) k_m_ac.push_back(plan.value(r, 1));
  EXPECT_EQ(k_dis.front(), 0.1);
  EXPECT_EQ(k_dis.back(), 0.7);
  // Linear steps are (0.7 - 0.1) / 3 = 0.2 apart; log steps multiply by the cube root of 1000,
  // which is 10.
  EXPECT_NEAR(k_dis[1], 0.3, 1e-15);
  EXPECT_EQ(k_m_ac.front(), 1.0);
  EXPECT_NEAR(k_m_ac[1], 10.0, 1e-12);
  EXPECT_NEAR(k_m_ac[2], 100.0, 1e-10);
  EXPECT_EQ(k_m_ac.back(), 1000.0);
}

const char* const kDistributions =
    "[parameters]\n"
    "k_dis = { distribution = \"uniform\", min = 0.2, max = 0.8 }\n"
    "k_m_ac = { distribution = \"log-uniform\", min = 1, max = 100 }\n"
    "k_m_pro = { distribution = \"normal\", mean = 13, sd = 4, min = 10, max = 14 }\n";

// Where a draw lies in its distribution, as a probability in [0, 1].
double probability(std::size_t factor, double x) {
  // The constants repeat the bounds in kDistributions and must change with them. In case 1 the
  // lower bound drops out because log(1) is 0.
  switch (factor) {
    case 0:
      return (x - 0.2) / 0.6;
    case 1:
      return std::log(x) / std::log(100.0);
    default: {
      // The bounds 10 and 14 lie 3/4 sd below and 1/4 sd above the mean; dividing by the mass
      // between them maps the truncated normal onto 0 to 1.
      const double lo = normal_cdf(-3.0 / 4.0);
      const double hi = normal_cdf(1.0 / 4.0);
      return (normal_cdf((x - 13.0) / 4.0) - lo) / (hi - lo);
    }
  }
}

TEST(Plan, LatinHypercubeDrawsEveryStratumOnceWithinTheBounds) {
  constexpr std::size_t kSamples = 50;
  const Plan plan(study_of(std::string(kDistributions) +
                           "[sampling]\nmethod = \"latin-hypercube\"\nsamples = 50\nseed = 11\n" +
                           kRecord));
  ASSERT_EQ(plan.runs(), kSamples);
  for (std::size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    std::vector<int> hits(kSamples, 0);
    for (std::size_t r = 0; r < kSamples; ++r) {
      const double p = probability(f, plan.value(r, f));
      ASSERT_GE(p, -1e-12);
      ASSERT_LE(p, 1.0 + 1e-12);
      // Rounding may put p a hair outside 0 to 1: the cast truncates a tiny negative to 0, and min
      // keeps p = 1 in stratum 49.
      const auto stratum =
          std::min(kSamples - 1, static_cast<std::size_t>(p * static_cast<double>(kSamples)));
      ++hits[stratum];
    }
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<long>(kSamples));
  }
}

TEST(Plan, TheSameSeedGivesTheSameDrawsAndAnotherSeedOthers) {
  // Parses and plans afresh at each call, so equal results do not come from a shared plan.
  const auto draws = [](const char* method, int seed) {
    const Plan plan(study_of(std::string(kDistributions) + "[sampling]\nmethod = \"" + method +
                             "\"\nsamples = 5\nseed = " + std::to_string(seed) + "\n" + kRecord));
    std::vector<double> values;
    for (std::size_t r = 0; r < plan.runs(); ++r) {
      for (std::size_t f = 0; f < 3; ++f) values.push_back(plan.value(r, f));
    }
    return values;
  };
  for (const char* method : {"random", "latin-hypercube"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(draws(method, 4), draws(method, 4));
    EXPECT_NE(draws(method, 4), draws(method, 5));
  }
  // Pinned: the table of a study must not change with the machine, the
  // standard library or a later version of this program.
  const std::vector<double> random = draws("random", 4);
  // The first three values are run 0's k_dis, k_m_ac and k_m_pro.
  EXPECT_EQ(random[0], 0.67132897395732383);
  EXPECT_EQ(random[1], 8.0846177174753375);
  EXPECT_EQ(random[2], 12.474461411007299);
}

TEST(Plan, DrawsRepeatAtEveryGridPoint) {
  const Plan plan(study_of(std::string(kDistributions) + "[volumes]\nV_liq = [3000, 4000]\n" +
                           "[sampling]\nsamples = 3\n" + kRecord));
  ASSERT_EQ(plan.runs(), 6U);
  // V_liq is factor 3 and the outer loop: runs 0 to 2 have 3000, runs 3 to 5 repeat the same three
  // draws at 4000.
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(plan.value(s, 3), 3000.0);
    EXPECT_EQ(plan.value(s + 3, 3), 4000.0);
    for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(plan.value(s, f), plan.value(s + 3, f));
  }
}

}  // namespace
}  // namespace adm1::studies

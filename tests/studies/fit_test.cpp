// Fits to data the tool made itself with known parameters and seeded noise:
// the estimates' intervals hold the truth, the objective there is no worse
// than at the truth, what the data cannot see is named, the residuals'
// Jacobian is the derivative of the run, and the starts are spread the same
// way every time.
#include "app/studies/fit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/studies/fit_profile.hpp"
#include "app/studies/fit_report.hpp"
#include "app/studies/sampling.hpp"
#include "model/layout.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;

// A digester fed more, and more composites, than its start state was at: a
// transient of some weeks that disintegration and acetate uptake shape.
scenarios::Scenario loaded_scenario() {
  scenarios::Scenario s = scenarios::default_scenario();
  s.influent[model::influent::Q_D] *= 1.5;
  s.influent[model::influent::X_xc] *= 3.0;
  return s;
}

struct Truth {
  std::string name;
  double value;
  double start;
  double min;
  double max;
};

// Measurement errors of good plant instruments, small enough that the
// model is near linear in the parameters over the estimates' spread.
constexpr double kSigmaPh = 0.01;
constexpr double kSigmaGas = 30.0;       // m3/d
constexpr double kSigmaAcetate = 0.005;  // kg COD/m3

// Daily pH, gas flow and acetate of the scenario, with normal noise of the
// sigmas the study gives them.
MeasuredData synthetic_data(const scenarios::Scenario& truth, double days, std::uint64_t seed) {
  scenarios::Scenario s = truth;
  s.run.days = days;
  s.run.every = 1.0;
  const std::vector<std::string> names{"pH", "q_gas_norm", "S_ac"};
  std::vector<Quantity> watched;
  MeasuredData data;
  data.source = "synthetic.csv";
  for (const std::string& n : names) {
    const auto q = quantity_by_name(n, s.run.model);
    watched.push_back(q->quantity);
    MeasuredSeries series;
    series.name = n;
    series.header = n;
    series.unit = q->unit;
    data.series.push_back(std::move(series));
  }
  const Watched run = run_watched(s, watched, true, make_context(s, adm1::testing::plugin_dir()));
  EXPECT_TRUE(run.completed) << run.failure;
  Engine engine(seed);
  for (std::size_t i = 1; i < run.times.size(); ++i) {
    data.times.push_back(run.times[i]);
    data.lines.push_back(i + 1);
    const double z0 = normal_quantile(unit_open(engine));
    const double z1 = normal_quantile(unit_open(engine));
    const double z2 = normal_quantile(unit_open(engine));
    data.series[0].values.emplace_back(run.series[0][i] + kSigmaPh * z0);
    data.series[1].values.emplace_back(run.series[1][i] + kSigmaGas * z1);
    data.series[2].values.emplace_back(run.series[2][i] + kSigmaAcetate * z2);
  }
  return data;
}

FitStudy study_of(const scenarios::Scenario& base, const std::vector<Truth>& truths) {
  FitStudy study;
  study.base = base;
  study.source = "fit.toml";
  study.sigma = {{"pH", {kSigmaPh, false}, 3},
                 {"q_gas_norm", {kSigmaGas, false}, 3},
                 {"S_ac", {kSigmaAcetate, false}, 3}};
  for (const Truth& t : truths) {
    study.parameters.push_back(FitParameter{.number = {"parameters", t.name, "1/d", ""},
                                            .start = t.start,
                                            .min = t.min,
                                            .max = t.max,
                                            .log = true,
                                            .line = 5});
  }
  return study;
}

// Over several noise draws the 95% intervals hold the truth as often as
// they should, and never miss it by far; the optimum is never worse than the
// truth, and the residuals scatter as the sigmas say.
TEST(Fit, RecoversKnownParametersWithinTheirIntervals) {
  const std::vector<Truth> truths{{"k_dis", 0.5, 0.3, 0.05, 5.0}, {"k_m_ac", 8.0, 12.0, 1.0, 30.0}};
  const scenarios::Scenario truth = loaded_scenario();
  constexpr std::uint64_t kDraws = 8;
  std::vector<std::size_t> inside(truths.size(), 0);
  for (std::uint64_t seed = 1; seed <= kDraws; ++seed) {
    SCOPED_TRACE("noise seed " + std::to_string(seed));
    const FitProblem problem(study_of(truth, truths), synthetic_data(truth, 120.0, seed),
                             adm1::testing::plugin_dir());
    const FitResult result = fit(problem, 2);
    const FitReport report = fit_report(problem, result);
    ASSERT_EQ(report.parameters.size(), 2U);
    for (std::size_t k = 0; k < truths.size(); ++k) {
      const ParameterEstimate& e = report.parameters[k];
      SCOPED_TRACE(e.name);
      ASSERT_GT(e.std_error, 0.0);
      EXPECT_LT(std::abs(e.value - truths[k].value), 3.5 * e.std_error);
      if (e.ci95_low <= truths[k].value && truths[k].value <= e.ci95_high) ++inside[k];
    }
    const std::vector<double> at_truth{truths[0].value, truths[1].value};
    const FitEvaluation there = problem.evaluate(at_truth, false);
    ASSERT_TRUE(there.completed) << there.failure;
    EXPECT_LE(report.objective, there.objective);
    EXPECT_NEAR(report.chi2_per_dof, 1.0, 0.25);
    EXPECT_NEAR(report.correlation[0][1], report.correlation[1][0], 1e-12);
    EXPECT_EQ(report.correlation[0][0], 1.0);
    for (const SeriesFit& s : report.series) EXPECT_EQ(s.points, 120U);
    EXPECT_THAT(report.findings, ::testing::IsEmpty());
  }
  // With a coverage of 95%, two misses or more in eight draws happen once
  // in twenty studies; three or more, once in two hundred.
  for (std::size_t k = 0; k < truths.size(); ++k) {
    SCOPED_TRACE(truths[k].name);
    EXPECT_GE(inside[k], kDraws - 2);
  }
}

// With no lipids in the feed, nor in the digester, nor in the composites
// that disintegrate into them, the lipid hydrolysis rate acts only on what
// the decay of biomass leaves, which the data barely record.
TEST(Fit, NamesAParameterTheDataCannotSee) {
  scenarios::Scenario truth = loaded_scenario();
  for (const auto i : {model::influent::X_li, model::influent::X_xc}) truth.influent[i] = 0.0;
  for (const auto i : {model::state::X_li, model::state::X_xc}) truth.initial_state[i] = 0.0;
  const std::vector<Truth> truths{{"k_m_ac", 8.0, 10.0, 1.0, 30.0},
                                  {"k_hyd_li", 10.0, 5.0, 1.0, 30.0}};
  const FitProblem problem(study_of(truth, truths), synthetic_data(truth, 40.0, 3),
                           adm1::testing::plugin_dir());
  const FitReport report = fit_report(problem, fit(problem, 2));
  std::string findings;
  for (const std::string& f : report.findings) findings += f + "\n";
  EXPECT_THAT(findings, HasSubstr("k_hyd_li is not identifiable from these data"));
  EXPECT_THAT(findings, ::testing::Not(HasSubstr("k_m_ac")));
  const ParameterEstimate& lipids = report.parameters[1];
  EXPECT_GT(lipids.ci95_high - lipids.ci95_low, lipids.value);
  const ParameterEstimate& acetate = report.parameters[0];
  EXPECT_LT(acetate.ci95_high - acetate.ci95_low, 0.01 * acetate.value);
}

// The residuals' Jacobian against central differences of whole runs, from
// the scenario's start state and from the steady state, which moves with
// the parameters.
TEST(Fit, DerivativesAreThoseOfTheRunFromEitherStart) {
  const scenarios::Scenario truth = loaded_scenario();
  for (const FitStart start : {FitStart::scenario, FitStart::steady}) {
    SCOPED_TRACE(start == FitStart::scenario ? "scenario start" : "steady start");
    FitStudy study =
        study_of(truth, {{"k_dis", 0.5, 0.5, 0.05, 5.0}, {"k_m_ac", 8.0, 8.0, 1.0, 30.0}});
    study.start = start;
    study.base.run.rtol = 1e-9;
    // The steady start is that of the digester's own feed, which the data's
    // first influent is.
    const FitProblem problem(std::move(study), synthetic_data(truth, 10.0, 4),
                             adm1::testing::plugin_dir());
    const std::vector<double> p{0.5, 8.0};
    const FitEvaluation e = problem.evaluate(p, true);
    ASSERT_TRUE(e.completed) << e.failure;
    for (std::size_t k = 0; k < p.size(); ++k) {
      const double h = 1e-4 * p[k];
      std::vector<double> up = p;
      std::vector<double> down = p;
      up[k] += h;
      down[k] -= h;
      const FitEvaluation u = problem.evaluate(up, false);
      const FitEvaluation d = problem.evaluate(down, false);
      ASSERT_TRUE(u.completed && d.completed);
      double largest = 0.0;
      for (std::size_t c = 0; c < e.simulated.size(); ++c) {
        largest =
            std::max(largest, std::abs(e.derivatives[c * 2 + k]) * p[k] / problem.cells()[c].sigma);
      }
      for (std::size_t c = 0; c < e.simulated.size(); ++c) {
        const double differences = (u.simulated[c] - d.simulated[c]) / (2.0 * h);
        // In units of the residual per relative change of the parameter.
        const double scale = p[k] / problem.cells()[c].sigma;
        EXPECT_NEAR(e.derivatives[c * 2 + k] * scale, differences * scale, 1e-3 * largest + 1e-4)
            << "cell " << c;
      }
    }
  }
}

// The profile interval's ends are where the objective, the other parameter
// fitted again, stands the level above the optimum that the linear interval
// takes; for the nearly linear acetate rate the two intervals agree.
TEST(Fit, ProfileIntervalsEndWhereTheObjectiveReachesTheLevel) {
  const std::vector<Truth> truths{{"k_dis", 0.5, 0.3, 0.05, 5.0}, {"k_m_ac", 8.0, 12.0, 1.0, 30.0}};
  const scenarios::Scenario truth = loaded_scenario();
  const FitProblem problem(study_of(truth, truths), synthetic_data(truth, 60.0, 2),
                           adm1::testing::plugin_dir());
  const FitResult result = fit(problem, 2);
  FitReport report = fit_report(problem, result);
  const std::size_t runs = report.runs;
  profile_intervals(problem, result, report, 2);
  EXPECT_GT(report.runs, runs);
  const double t95 = (report.parameters[0].ci95_high - report.parameters[0].value) /
                     report.parameters[0].std_error;
  const double level = 0.5 * t95 * t95 * report.chi2_per_dof;
  const double best = result.searches[result.best].objective;
  for (std::size_t k = 0; k < 2; ++k) {
    const ParameterEstimate& e = report.parameters[k];
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.profiled && e.profile_low && e.profile_high);
    EXPECT_LT(*e.profile_low, e.value);
    EXPECT_GT(*e.profile_high, e.value);
    for (const double end : {*e.profile_low, *e.profile_high}) {
      std::vector<double> start = result.searches[result.best].estimate;
      start[k] = end;
      const FitSearch there = search(problem, start, k);
      ASSERT_TRUE(there.usable);
      EXPECT_NEAR(there.objective - best, level, 0.03 * level);
    }
  }
  const ParameterEstimate& acetate = report.parameters[1];
  EXPECT_NEAR(*acetate.profile_low, acetate.ci95_low,
              0.05 * (acetate.ci95_high - acetate.ci95_low));
  EXPECT_NEAR(*acetate.profile_high, acetate.ci95_high,
              0.05 * (acetate.ci95_high - acetate.ci95_low));
}

TEST(Fit, StartsAreTheFilesThenALatinHypercubeTheSameEveryTime) {
  FitStudy study = study_of(loaded_scenario(),
                            {{"k_dis", 0.5, 0.3, 0.05, 5.0}, {"k_m_ac", 8.0, 12.0, 1.0, 30.0}});
  study.parameters[1].log = false;
  study.starts = 9;
  study.seed = 7;
  const auto starts = fit_starts(study);
  ASSERT_EQ(starts.size(), 9U);
  EXPECT_EQ(starts[0], (std::vector<double>{0.3, 12.0}));
  EXPECT_EQ(fit_starts(study), starts);
  // One start in each eighth of each range (in the logarithm for k_dis).
  std::vector<int> log_strata(8, 0);
  std::vector<int> strata(8, 0);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const double u = std::log(starts[i][0] / 0.05) / std::log(5.0 / 0.05);
    const double v = (starts[i][1] - 1.0) / 29.0;
    ++log_strata[static_cast<std::size_t>(u * 8.0)];
    ++strata[static_cast<std::size_t>(v * 8.0)];
  }
  EXPECT_EQ(log_strata, std::vector<int>(8, 1));
  EXPECT_EQ(strata, std::vector<int>(8, 1));
  study.seed = 8;
  EXPECT_NE(fit_starts(study), starts);
}

}  // namespace
}  // namespace adm1::studies

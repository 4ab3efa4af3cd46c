// A scenario made a ready run: read, checked, its source made and its diagram
// built, in that order; every sample carries the influent of its time and
// the plant figures of both.
#include "app/core/ready_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/report.hpp"
#include "app/formats/influent_csv.hpp"
#include "scenarios/scenario.hpp"
#include "tests/formats/temp_dir.hpp"
#include "tests/support/plugins.hpp"
#include "text/input_error.hpp"

namespace adm1::core {
namespace {

using ::testing::HasSubstr;
namespace in = model::influent;
namespace fig = model::figure;

scenarios::Scenario short_run() {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.days = 2.0;
  s.run.every = 0.25;
  return s;
}

RunSetup setup(std::filesystem::path plugin_dir, RunSetup::Findings findings = {},
               std::optional<scenarios::InfluentTable> influent = std::nullopt) {
  RunSetup setup;
  setup.plugin_dir = std::move(plugin_dir);
  setup.findings = std::move(findings);
  setup.influent = std::move(influent);
  return setup;
}

struct Kept {
  std::vector<double> times;
  std::vector<std::vector<double>> influent;
  std::vector<std::vector<double>> effluent;
  std::vector<model::PlantFigures> figures;
  std::size_t states = 0;
};

SampleCallback keep(Kept& kept) {
  return [&kept](const Sample& sample) {
    kept.times.push_back(sample.time);
    kept.influent.emplace_back(sample.influent.begin(), sample.influent.end());
    kept.effluent.emplace_back(sample.effluent.begin(), sample.effluent.end());
    kept.figures.push_back(sample.figures);
    kept.states = sample.states.size();
  };
}

// The flow doubles at day 1, in a step: the samples from day 1 on carry the
// new flow, and their figures (HRT, OLR) follow it.
TEST(ReadyRun, EverySampleCarriesItsInfluentAndItsFigures) {
  const formats::testing::TempDir dir;
  formats::testing::write_file(dir / "in.csv", "time,Q_D\n0,170\n1,170\n1,340\n2,340\n");
  scenarios::Scenario s = short_run();
  s.influent_file = dir / "in.csv";
  const scenarios::InfluentTable table = formats::read_influent_csv(*s.influent_file);
  Kept kept;
  const SimulationResult result = ready_run(s, setup(adm1::testing::plugin_dir())).run(keep(kept));
  ASSERT_TRUE(result.outcome.completed) << result.outcome.failure;
  ASSERT_EQ(kept.times.size(), 9U);
  EXPECT_EQ(kept.states, model::state::kCount);
  for (std::size_t i = 0; i < kept.times.size(); ++i) {
    SCOPED_TRACE(kept.times[i]);
    std::array<double, in::kCount> expected{};
    scenarios::influent_at(table, s.influent, kept.times[i], expected);
    EXPECT_EQ(kept.influent[i], std::vector<double>(expected.begin(), expected.end()));
    EXPECT_EQ(kept.influent[i][in::Q_D], kept.times[i] < 1.0 ? 170.0 : 340.0);
    // The figures of the sample alone, and the gas totals grown by the
    // trapezoid of the flows since the sample before.
    model::PlantFigures expected_figures = scenario_figures(s, kept.effluent[i], kept.influent[i]);
    if (i > 0) {
      model::accumulate_totals(expected_figures, kept.figures[i - 1],
                               kept.times[i] - kept.times[i - 1]);
    }
    EXPECT_EQ(kept.figures[i], expected_figures);
  }
  EXPECT_GT(kept.figures.back()[fig::methane_total_normal], 0.0);
  const double v_liq = s.volumes[model::volume::V_liq];
  EXPECT_DOUBLE_EQ(kept.figures.front()[fig::HRT], v_liq / 170.0);
  EXPECT_DOUBLE_EQ(kept.figures.back()[fig::HRT], v_liq / 340.0);
  EXPECT_GT(kept.figures.back()[fig::OLR], 1.9 * kept.figures.front()[fig::OLR]);
  // The run's last sample is the one the summary reports.
  EXPECT_EQ(result.last_figures, kept.figures.back());
  EXPECT_EQ(result.last_influent, kept.influent.back());
}

// The findings come before the diagram: a refusal stops the run before any
// plug-in is looked for; without a refusal a missing plug-in is the fault.
// Without a handler (a study's runs, checked once for the study) nothing is
// checked here.
TEST(ReadyRun, ChecksBeforeItBuildsAndRunsOnce) {
  const formats::testing::TempDir dir;
  scenarios::Scenario bad = short_run();
  bad.parameters[model::param::k_m_ac] = -8.0;
  std::vector<scenarios::Finding> found;
  const auto refuse = [&found](const std::vector<scenarios::Finding>& findings) {
    found = findings;
    throw std::invalid_argument("refused");
  };
  EXPECT_THROW((void)ready_run(bad, setup(dir / "none", refuse)), std::invalid_argument);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found.front().severity, scenarios::Severity::error);
  EXPECT_THAT(found.front().message, HasSubstr("k_m_ac"));

  found.clear();
  const auto note = [&found](const std::vector<scenarios::Finding>& findings) { found = findings; };
  try {
    (void)ready_run(bad, setup(dir / "none", note));
    ADD_FAILURE() << "a diagram without plug-ins was built";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("digester_ode"));
  }
  EXPECT_EQ(found.size(), 1U);

  ReadyRun ready = ready_run(short_run(), setup(adm1::testing::plugin_dir()));
  EXPECT_TRUE(ready.run().outcome.completed);
  EXPECT_THROW((void)ready.run(), std::logic_error);
}

// An influent the front end read already is the one the run takes, over the
// scenario's file.
TEST(ReadyRun, TakesTheInfluentItIsGiven) {
  const formats::testing::TempDir dir;
  formats::testing::write_file(dir / "file.csv", "time,Q_D\n0,170\n2,170\n");
  scenarios::Scenario s = short_run();
  s.influent_file = dir / "file.csv";
  Kept kept;
  const SimulationResult result =
      ready_run(s, setup(adm1::testing::plugin_dir(), {},
                         formats::parse_influent_csv("time,Q_D\n0,100\n2,100\n", "given")))
          .run(keep(kept));
  ASSERT_TRUE(result.outcome.completed) << result.outcome.failure;
  for (const auto& influent : kept.influent) EXPECT_EQ(influent[in::Q_D], 100.0);

  s.influent_file = dir / "missing.csv";
  EXPECT_THROW((void)ready_run(s, setup(adm1::testing::plugin_dir())), text::InputError);
}

}  // namespace
}  // namespace adm1::core

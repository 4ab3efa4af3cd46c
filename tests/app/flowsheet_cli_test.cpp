// `adm1 run` of a flowsheet as a user meets it: the example's results by
// stage and for the plant, JSON with units, the diagram a scenario makes run
// back through --diagram, and faults with exit status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../formats/temp_dir.hpp"
#include "app/formats/results_csv.hpp"
#include "command.hpp"

namespace adm1 {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kExample =
    std::string(ADM1_SOURCE_DIR) + "/scenarios/examples/temperature_phased.toml";

TEST(FlowsheetCli, TheTemperaturePhasedExampleReportsEveryStageAndThePlant) {
  const formats::testing::TempDir dir;
  const auto csv = dir / "phased.csv";
  const testing::CommandResult r = testing::run_adm1(
      {"run", "--scenario", kExample, "--days", "20", "--output", csv.string(), "--units-row"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("thermophilic: digester_ode (ode)"));
  EXPECT_THAT(r.out, HasSubstr("mesophilic: digester_ode (ode)"));
  EXPECT_THAT(r.out, HasSubstr("plant.q_ch4_normal"));
  const std::string text = testing::slurp(csv);
  const std::string header = text.substr(text.find("time,"), text.find('\n', text.find("time,")) -
                                                                    text.find("time,"));
  for (const char* column : {"thermophilic.pH", "mesophilic.pH", "thermophilic.q_ch4_normal",
                             "mesophilic.COD_removal", "plant.q_ch4_normal", "plant.HRT"}) {
    EXPECT_THAT(header, HasSubstr(std::string(",") + column)) << column;
  }
  EXPECT_THAT(text, HasSubstr("# model: flowsheet"));
}

TEST(FlowsheetCli, JsonNamesEveryStageAndTheUnits) {
  const formats::testing::TempDir dir;
  const testing::CommandResult r =
      testing::run_adm1({"run", "--scenario", kExample, "--days", "5", "--json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_GT(j["stages"]["thermophilic"]["effluent"]["pH"].get<double>(), 0.0);
  EXPECT_EQ(j["stages"]["mesophilic"]["model"], "ode");
  EXPECT_EQ(j["plant"]["HRT"]["unit"], "d");
  EXPECT_NEAR(j["plant"]["HRT"]["value"].get<double>(), 20.0, 1e-12);
}

TEST(FlowsheetCli, TheDiagramAScenarioMakesRunsAsTheScenarioDoes) {
  const formats::testing::TempDir dir;
  const testing::CommandResult printed =
      testing::run_adm1({"blocks", "--diagram", "--scenario", kExample}, dir.path());
  ASSERT_EQ(printed.status, 0) << printed.err;
  const auto diagram = dir / "phased_diagram.toml";
  std::ofstream(diagram) << printed.out;
  const testing::CommandResult made =
      testing::run_adm1({"run", "--scenario", kExample, "--days", "5", "--json"}, dir.path());
  const testing::CommandResult read = testing::run_adm1(
      {"run", "--scenario", kExample, "--diagram", diagram.string(), "--days", "5", "--json"},
      dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(read.status, 0) << read.err;
  auto a = nlohmann::json::parse(made.out);
  auto b = nlohmann::json::parse(read.out);
  EXPECT_EQ(a["stages"], b["stages"]);
  EXPECT_EQ(a["plant"], b["plant"]);
}

TEST(FlowsheetCli, SteadySolvesEveryStageAtOnce) {
  const formats::testing::TempDir dir;
  const testing::CommandResult r =
      testing::run_adm1({"steady", "--scenario", kExample, "--json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["steady"]["found"].get<bool>());
  EXPECT_TRUE(j["steady"]["stable"].get<bool>());
  EXPECT_GT(j["stages"]["thermophilic"]["figures"]["q_ch4_normal"]["value"].get<double>(), 0.0);
  EXPECT_EQ(j["plant"]["q_ch4_normal"]["unit"], "m3/d");
}

// A small first digester that an acid-rich feed sours within days, ahead of
// a large one that takes its acids up and stays healthy.
constexpr const char* kSouringFirst =
    "[run]\ndays = 10\nevery = 0.5\n[influent]\nX_ch = 40.0\n"
    "[[digesters]]\nname = \"first\"\nfeed = \"influent\"\n"
    "[digesters.volumes]\nV_liq = 1000.0\nV_gas = 100.0\n"
    "[[digesters]]\nname = \"second\"\nfeed = \"first\"\n"
    "[digesters.volumes]\nV_liq = 3000.0\nV_gas = 300.0\n";

const nlohmann::json* episode_of(const nlohmann::json& episodes, const std::string& condition) {
  for (const nlohmann::json& e : episodes) {
    if (e["condition"] == condition) return &e;
  }
  return nullptr;
}

// Every stage is judged at every sample as a single digester is: the
// souring episode belongs to the first stage and spans exactly the samples
// of its results columns with the pH below 6.8 and the acids up; the second
// has none; the plant's days of a condition are those of the stages that
// held it.
TEST(FlowsheetCli, EveryStageIsJudgedAtEverySampleAndItsEpisodesNameIt) {
  const formats::testing::TempDir dir;
  const auto scenario = dir / "souring.toml";
  std::ofstream(scenario) << kSouringFirst;
  const auto csv = dir / "souring.csv";
  const testing::CommandResult r = testing::run_adm1(
      {"run", "--scenario", scenario.string(), "--output", csv.string(), "--json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const nlohmann::json& first = j["stages"]["first"]["health"];
  const nlohmann::json& second = j["stages"]["second"]["health"];
  EXPECT_FALSE(first["ok"].get<bool>());
  EXPECT_TRUE(second["ok"].get<bool>());
  EXPECT_TRUE(second["episodes"].empty()) << second["episodes"].dump();
  EXPECT_FALSE(j["health"]["ok"].get<bool>());

  const formats::ResultsTable rows = formats::read_results_csv(csv);
  const std::size_t t = *rows.column("time");
  const std::size_t pH = *rows.column("first.pH");
  const std::size_t acids = *rows.column("first.VFA_total");
  std::vector<double> soured;
  for (std::size_t i = 0; i < rows.rows(); ++i) {
    EXPECT_GE(rows.value(i, *rows.column("second.pH")), 6.8) << rows.value(i, t);
    if (rows.value(i, pH) < 6.8 && rows.value(i, acids) >= 0.5) soured.push_back(rows.value(i, t));
  }
  ASSERT_FALSE(soured.empty());
  const nlohmann::json* souring = episode_of(first["episodes"], "souring");
  ASSERT_NE(souring, nullptr) << first["episodes"].dump();
  EXPECT_EQ((*souring)["first"].get<double>(), soured.front());
  EXPECT_EQ((*souring)["last"].get<double>(), soured.back());
  EXPECT_EQ((*souring)["figure"], "pH");
  // Consecutive samples, the last one the run's end: half an interval
  // before the first, none after the last.
  EXPECT_NEAR((*souring)["days"].get<double>(), soured.back() - soured.front() + 0.25, 1e-12);
  EXPECT_EQ(j["health"]["days_unhealthy"]["souring"], (*souring)["days"]);
  EXPECT_EQ(j["units"]["health"]["days_unhealthy"]["souring"], "d");

  const testing::CommandResult text =
      testing::run_adm1({"run", "--scenario", scenario.string()}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("stage 'first': souring"));
  EXPECT_THAT(text.out, HasSubstr("stage 'second': ok at every sample"));
  EXPECT_THAT(text.out, HasSubstr("days on which any stage held a condition: souring"));
}

// The first stage, fed the plant's influent, is the single digester of its
// volume: it goes through the same episodes at the same samples.
TEST(FlowsheetCli, AStageHasTheEpisodesOfTheSingleDigesterItIs) {
  const formats::testing::TempDir dir;
  const auto plant = dir / "souring.toml";
  std::ofstream(plant) << kSouringFirst;
  const auto single = dir / "single.toml";
  std::ofstream(single) << "[run]\ndays = 10\nevery = 0.5\n[influent]\nX_ch = 40.0\n"
                           "[volumes]\nV_liq = 1000.0\nV_gas = 100.0\n";
  const testing::CommandResult a =
      testing::run_adm1({"run", "--scenario", plant.string(), "--json"}, dir.path());
  const testing::CommandResult b =
      testing::run_adm1({"run", "--scenario", single.string(), "--json"}, dir.path());
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const nlohmann::json staged = nlohmann::json::parse(a.out)["stages"]["first"]["health"];
  const nlohmann::json alone = nlohmann::json::parse(b.out)["health"];
  ASSERT_EQ(staged["episodes"].size(), alone["episodes"].size()) << staged.dump();
  for (std::size_t i = 0; i < alone["episodes"].size(); ++i) {
    const nlohmann::json& x = staged["episodes"][i];
    const nlohmann::json& y = alone["episodes"][i];
    SCOPED_TRACE(y["condition"].get<std::string>());
    EXPECT_EQ(x["condition"], y["condition"]);
    EXPECT_EQ(x["first"], y["first"]);
    EXPECT_EQ(x["last"], y["last"]);
    EXPECT_EQ(x["days"], y["days"]);
    // Within the integrator's tolerance: the two diagrams take other steps.
    EXPECT_NEAR(x["worst"].get<double>(), y["worst"].get<double>(),
                1e-3 * std::abs(y["worst"].get<double>()));
  }
}

// A stage's gas totals are its run's, the trapezoid of its flows over the
// samples, in the results file and in the summary, not a 0.
TEST(FlowsheetCli, AStagesGasTotalsAreItsFlowsOverTheRun) {
  const formats::testing::TempDir dir;
  const auto csv = dir / "phased.csv";
  const testing::CommandResult r = testing::run_adm1(
      {"run", "--scenario", kExample, "--days", "5", "--output", csv.string(), "--json"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const formats::ResultsTable rows = formats::read_results_csv(csv);
  for (const std::string stage : {"thermophilic", "mesophilic"}) {
    SCOPED_TRACE(stage);
    for (const auto& [total, flow] : {std::pair{"methane_total_normal", "q_ch4_normal"},
                                      std::pair{"biogas_total_normal", "q_biogas_dry_normal"}}) {
      const std::size_t q = *rows.column(stage + "." + flow);
      double trapezoid = 0.0;
      for (std::size_t i = 1; i < rows.rows(); ++i) {
        trapezoid += 0.5 * (rows.value(i, 0) - rows.value(i - 1, 0)) *
                     (rows.value(i, q) + rows.value(i - 1, q));
      }
      const double last = rows.value(rows.rows() - 1, *rows.column(stage + "." + total));
      EXPECT_GT(last, 0.0) << total;
      EXPECT_NEAR(last, trapezoid, 1e-5 * trapezoid) << total;
      EXPECT_EQ(j["stages"][stage]["figures"][total]["value"].get<double>(), last) << total;
    }
  }
}

// A steady state has no gas accumulated since a start: its summary and JSON,
// of one digester and of a flowsheet, leave the totals out rather than
// print 0 m3; both JSON reports carry the solver's figures.
TEST(FlowsheetCli, SteadySummariesHaveNoGasTotals) {
  const formats::testing::TempDir dir;
  for (const std::string& scenario : {std::string(), kExample}) {
    SCOPED_TRACE(scenario.empty() ? "the default digester" : scenario);
    std::vector<std::string> args{"steady"};
    if (!scenario.empty()) args.insert(args.end(), {"--scenario", scenario});
    const testing::CommandResult text = testing::run_adm1(args, dir.path());
    args.emplace_back("--json");
    const testing::CommandResult json = testing::run_adm1(args, dir.path());
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(text.out, HasSubstr("q_ch4_normal"));
    for (const char* total : {"methane_total_normal", "biogas_total_normal"}) {
      EXPECT_THAT(text.out, Not(HasSubstr(total)));
      EXPECT_THAT(json.out, Not(HasSubstr(total)));
    }
    // The solver's figures, as the summary's solver line has them, with units.
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_GT(j["stats"]["residual_evals"].get<double>(), 0.0);
    EXPECT_EQ(j["units"]["stats"]["wall_seconds"], "s");
    EXPECT_EQ(j["units"]["steady"]["max_real_eigenvalue"], "1/d");
    EXPECT_TRUE(j["steady"].contains("held"));
  }
}

// A flowsheet run that fails still prints its JSON with --json, as a single
// run does: every stage's last sample and health up to then, why it
// stopped, and the rows the results file keeps; the status says it failed.
TEST(FlowsheetCli, JsonOfAFailedRunCarriesTheStagesAndTheFailure) {
  const formats::testing::TempDir dir;
  std::ofstream(dir / "flood.csv") << "time,Q_D\n0,170\n2,170\n2.5,1e300\n";
  const auto scenario = dir / "flood.toml";
  std::ofstream(scenario) << "[run]\nevery = 0.5\n[influent]\nfile = \"flood.csv\"\n"
                             "[[digesters]]\nname = \"first\"\nfeed = \"influent\"\n"
                             "[[digesters]]\nname = \"second\"\nfeed = \"first\"\n";
  const testing::CommandResult r =
      testing::run_adm1({"run", "--scenario", scenario.string(), "--days", "5", "--json",
                         "--output", (dir / "out.csv").string()},
                        dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_FALSE(r.out.empty()) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j.contains("failure")) << r.out;
  EXPECT_GE(j["failure"]["time"].get<double>(), 2.0);
  EXPECT_EQ(j["failure"]["last_sample"], j["time"]);
  EXPECT_FALSE(j["failure"]["reason"].get<std::string>().empty());
  EXPECT_THAT(r.err, HasSubstr(j["failure"]["message"].get<std::string>()));
  EXPECT_GE(j["failure"]["rows_kept"].get<int>(), 3);
  for (const char* stage : {"first", "second"}) {
    EXPECT_TRUE(j["stages"][stage]["effluent"].contains("pH")) << stage;
    EXPECT_TRUE(j["stages"][stage]["health"].contains("episodes")) << stage;
  }
  EXPECT_EQ(j["units"]["failure"]["time"], "d");
}

TEST(FlowsheetCli, RefusesWhatAFlowsheetCannotDoWithStatusTwo) {
  const formats::testing::TempDir dir;
  const auto recycle = dir / "recycle.toml";
  std::ofstream(recycle) << "[[digesters]]\nname = \"a\"\nfeed = [\"influent\", \"b\"]\n"
                            "[[digesters]]\nname = \"b\"\nfeed = \"a\"\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"run", "--scenario", recycle.string()}, "a recycle closes an algebraic loop"},
      {{"run", "--scenario", kExample, "--model", "dae-ph"}, "--model would override every"},
      {{"run", "--scenario", kExample, "--save-state", (dir / "s.toml").string()},
       "--save-state saves a single digester"},
      {{"steady", "--scenario", kExample, "--save-state", (dir / "s.toml").string()},
       "--save-state saves a single digester"},
      {{"run", "--diagram", (dir / "missing.toml").string()}, "missing.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const testing::CommandResult r = testing::run_adm1(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace adm1

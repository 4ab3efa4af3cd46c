// `adm1 run` of a flowsheet as a user meets it: the example's results by
// stage and for the plant, JSON with units, the diagram a scenario makes run
// back through --diagram, and faults with exit status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "../formats/temp_dir.hpp"
#include "command.hpp"

namespace adm1 {
namespace {

using ::testing::HasSubstr;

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

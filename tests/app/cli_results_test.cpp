// What `adm1 run` reports of a whole run, and the runs that go on from one:
// the health of every sample, the clock a saved state keeps, the scenario a
// continued run takes, and the JSON of a run that failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/app/command.hpp"

namespace adm1 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kExamples = fs::path(ADM1_SOURCE_DIR) / "scenarios" / "examples";

class RunCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("adm1-results-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  adm1::testing::CommandResult adm1(const std::vector<std::string>& args) {
    return adm1::testing::run_adm1(args, dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
  }
  fs::path dir_;
};

// Ten days of overload from day 20: the acids peak within the episode and
// the digester is healthy again at the end, so the last sample alone says
// "ok". The episode, its worst value and when are in the summary and JSON.
TEST_F(RunCli, HealthCoversEverySampleNotOnlyTheLast) {
  const std::string scenario = (kExamples / "overload.toml").string();
  const auto json = adm1({"run", "--scenario", scenario, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_TRUE(j["health"]["flags"].empty());
  EXPECT_FALSE(j["health"]["ok"]);
  const nlohmann::json* overload = nullptr;
  for (const auto& episode : j["health"]["episodes"]) {
    if (episode["condition"] == "overload") overload = &episode;
  }
  ASSERT_NE(overload, nullptr) << j["health"].dump(2);
  EXPECT_GE((*overload)["first"].get<double>(), 20.0);
  EXPECT_LE((*overload)["last"].get<double>(), 30.0);
  EXPECT_EQ((*overload)["figure"], "VFA_total");
  EXPECT_GT((*overload)["worst"].get<double>(), 3.0);
  EXPECT_GT((*overload)["worst_time"].get<double>(), 20.0);
  EXPECT_LT((*overload)["worst_time"].get<double>(), 30.0);
  EXPECT_GT((*overload)["days"].get<double>(), 1.0);

  const auto text = adm1({"run", "--scenario", scenario});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("health over the run: "));
  EXPECT_THAT(text.out, HasSubstr("overload "));
  EXPECT_THAT(text.out, HasSubstr("worst VFA_total "));
}

// A state saved on day 25 of the overload starts there: the run from it
// reads the overloaded feed of days 25 to 26, not day 0's.
TEST_F(RunCli, SavedStateKeepsTheClock) {
  const std::string scenario = (kExamples / "overload.toml").string();
  const auto first =
      adm1({"run", "--scenario", scenario, "--days", "25", "--save-state", path("day25.toml")});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string saved = adm1::testing::slurp(dir_ / "day25.toml");
  EXPECT_THAT(saved, ::testing::ContainsRegex("start += 25.0 "));
  const auto next = adm1({"run", "--scenario", path("day25.toml"), "--days", "1", "--json"});
  ASSERT_EQ(next.status, 0) << next.err;
  const auto j = nlohmann::json::parse(next.out);
  EXPECT_EQ(j["time"], 26.0);
  // 120 kg COD/m3 of carbohydrates on top of the rest of the feed.
  EXPECT_GT(j["figures"]["COD_in"]["value"].get<double>(), 150.0);
}

// A run that fails still prints its JSON with --json: the effluent of the
// last sample, why it stopped, and how many rows the results file keeps.
TEST_F(RunCli, JsonOfAFailedRunCarriesTheFailureAndTheRowsKept) {
  write("flood.csv", "time,Q_D\n0,170\n2,170\n2.5,1e300\n");
  write("s.toml", "[influent]\nfile = \"flood.csv\"\n");
  const auto r = adm1(
      {"run", "--scenario", path("s.toml"), "--days", "5", "--json", "--output", path("out.csv")});
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_FALSE(r.out.empty()) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j.contains("failure")) << r.out;
  EXPECT_GE(j["failure"]["time"].get<double>(), 2.0);
  EXPECT_EQ(j["failure"]["last_sample"], j["time"]);
  EXPECT_FALSE(j["failure"]["reason"].get<std::string>().empty());
  EXPECT_GE(j["failure"]["rows_kept"].get<int>(), 3);
  EXPECT_TRUE(j["effluent"].contains("pH"));
  EXPECT_EQ(j["units"]["failure"]["time"], "d");
}

// Continued without --scenario, a run goes on with the scenario its results
// header names, influent file and all; one whose scenario cannot be found is
// refused with a message that says what to give.
TEST_F(RunCli, ContinuedRunTakesTheScenarioTheHeaderNames) {
  const std::string scenario = (kExamples / "overload.toml").string();
  const auto first = adm1(
      {"run", "--scenario", scenario, "--days", "25", "--states", "--output", path("first.csv")});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto next = adm1({"run", "--continue", path("first.csv"), "--days", "1", "--json"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.err, HasSubstr("continuing with the scenario '" + scenario + "'"));
  const auto j = nlohmann::json::parse(next.out);
  EXPECT_EQ(j["time"], 26.0);
  EXPECT_GT(j["figures"]["COD_in"]["value"].get<double>(), 150.0);

  // The header of the same rows naming a scenario that is nowhere.
  std::string rows = adm1::testing::slurp(dir_ / "first.csv");
  const std::string note = "# scenario: " + scenario;
  ASSERT_NE(rows.find(note), std::string::npos);
  rows.replace(rows.find(note), note.size(), "# scenario: gone/plant.toml");
  write("moved.csv", rows);
  const auto refused = adm1({"run", "--continue", path("moved.csv"), "--days", "1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("'gone/plant.toml'"));
  EXPECT_THAT(refused.err, HasSubstr("give it with --scenario FILE"));
  EXPECT_TRUE(refused.out.empty());

  // Beside the results file, it is found there.
  write("plant.toml", "[run]\nevery = 0.5\n");
  const auto beside = adm1({"run", "--continue", path("moved.csv"), "--days", "1", "--json"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_THAT(beside.err, HasSubstr("plant.toml"));

  // Given another scenario, the run says it differs from the header's.
  const auto other = adm1(
      {"run", "--continue", path("first.csv"), "--scenario", path("plant.toml"), "--days", "1"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_THAT(other.err, HasSubstr("was written by a run of '" + scenario + "'"));
}

// A continued run goes on in the model its results header records, whatever
// the scenario's: a DAE digester's results hold ion states it never
// integrated, no start for another formulation, so a --model that differs is
// refused naming both; a header naming no model there is, or a flowsheet, is
// refused too.
TEST_F(RunCli, ContinuedRunKeepsTheModelTheHeaderRecords) {
  const auto first =
      adm1({"run", "--model", "dae-ph", "--days", "2", "--states", "--output", path("first.csv")});
  ASSERT_EQ(first.status, 0) << first.err;

  const auto same = adm1({"run", "--continue", path("first.csv"), "--days", "1", "--json"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(nlohmann::json::parse(same.out)["model"], "dae-ph");
  EXPECT_THAT(same.err, HasSubstr("it goes on as dae-ph, not as the scenario's ode"));

  const auto asked =
      adm1({"run", "--continue", path("first.csv"), "--model", "dae-ph", "--days", "1", "--json"});
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(nlohmann::json::parse(asked.out)["model"], "dae-ph");
  EXPECT_EQ(asked.err, "");

  const auto other =
      adm1({"run", "--continue", path("first.csv"), "--model", "ode", "--days", "1"});
  EXPECT_EQ(other.status, 2);
  EXPECT_THAT(other.err, HasSubstr("--model ode"));
  EXPECT_THAT(other.err, HasSubstr("written by a run of dae-ph"));
  EXPECT_TRUE(other.out.empty());

  std::string rows = adm1::testing::slurp(dir_ / "first.csv");
  const std::string note = "# model: dae-ph";
  ASSERT_NE(rows.find(note), std::string::npos) << rows.substr(0, 200);
  rows.replace(rows.find(note), note.size(), "# model: dae-xy");
  write("renamed.csv", rows);
  const auto unknown = adm1({"run", "--continue", path("renamed.csv"), "--days", "1"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("'dae-xy'"));
  EXPECT_THAT(unknown.err, HasSubstr("renamed.csv"));
  EXPECT_TRUE(unknown.out.empty());

  rows.replace(rows.find("# model: dae-xy"), note.size(), "# model: flowsheet");
  write("plant.csv", rows);
  const auto plant = adm1({"run", "--continue", path("plant.csv"), "--days", "1"});
  EXPECT_EQ(plant.status, 2);
  EXPECT_THAT(plant.err, HasSubstr("a flowsheet's results"));
  EXPECT_TRUE(plant.out.empty());
}

// [influent] scale multiplies a file's column as it does a constant value,
// and a saved state keeps the factors.
TEST_F(RunCli, InfluentScaleAppliesToTheFilesColumnsAndIsSaved) {
  write("in.csv", "time,Q_D\n0,100\n10,100\n");
  write("s.toml", "[influent]\nfile = \"in.csv\"\nX_ch = 4\nscale = { Q_D = 2, X_ch = 0.5 }\n");
  const auto r = adm1({"run", "--scenario", path("s.toml"), "--days", "1", "--json", "--save-state",
                       path("saved.toml")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["effluent"]["Q_D"], 200.0);
  EXPECT_DOUBLE_EQ(j["figures"]["HRT"]["value"].get<double>(), 3400.0 / 200.0);
  const std::string saved = adm1::testing::slurp(dir_ / "saved.toml");
  EXPECT_THAT(saved, HasSubstr("scale = { X_ch = 0.5, Q_D = 2.0 }"));
  const auto again = adm1({"run", "--scenario", path("saved.toml"), "--days", "1", "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out)["effluent"]["Q_D"], 200.0);

  write("bad.toml", "[influent]\nscale = { Q_DD = 2 }\n");
  const auto bad = adm1({"run", "--scenario", path("bad.toml"), "--days", "1"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err,
              HasSubstr("bad.toml:2: [influent.scale] unknown name 'Q_DD'; did you mean 'Q_D'?"));
  write("negative.toml", "[influent]\nscale = { Q_D = -1 }\n");
  const auto negative = adm1({"run", "--scenario", path("negative.toml"), "--days", "1"});
  EXPECT_EQ(negative.status, 2);
  EXPECT_THAT(negative.err, HasSubstr("[influent.scale] Q_D = -1: must not be negative"));
}

// A name of another table is suggested there, not as a near name of this one.
TEST_F(RunCli, ANameOfAnotherTableIsSuggestedWithItsTable) {
  const auto r = adm1({"sensitivity", "-p", "V_liq", "--days", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("V_liq is in [volumes]: did you mean 'volumes.V_liq'?"));
  EXPECT_THAT(r.err, Not(HasSubstr("X_li")));
}

// A change of T_op alone runs even with --strict: the default start
// state's ions follow the new temperature's equilibrium, T_D follows T_op,
// and the kinetic set's temperature is a note, given once. Ion states the
// user gave are the user's: off their balance, they are still warned of.
TEST_F(RunCli, ATemperatureAloneRunsStrictWithOneNoteOnTheKineticSet) {
  write("warm.toml", "[parameters]\nT_op = 298.15\n");
  const auto r = adm1({"run", "--scenario", path("warm.toml"), "--days", "1", "--strict"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("warning")));
  const std::string note =
      "note: " + path("warm.toml") + ":2: [parameters] T_op = 298.15 K (25 °C)";
  ASSERT_THAT(r.err, HasSubstr(note));
  EXPECT_EQ(r.err.find(note), r.err.rfind(note)) << "the note comes once";
  EXPECT_THAT(r.err, HasSubstr("standard set for 35 °C and do not follow T_op"));
  EXPECT_THAT(r.err, HasSubstr("give that temperature's rate constants in [parameters]"));

  write("own.toml", "[parameters]\nT_op = 298.15\nk_m_ac = 5\n");
  const auto own = adm1({"run", "--scenario", path("own.toml"), "--days", "1", "--strict"});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_THAT(own.err, Not(HasSubstr("note:")));

  write("ions.toml", "[parameters]\nT_op = 298.15\n[initial_state]\nS_hco3 = 0.15\n");
  const auto ions = adm1({"run", "--scenario", path("ions.toml"), "--days", "1", "--strict"});
  EXPECT_EQ(ions.status, 2);
  EXPECT_THAT(ions.err,
              HasSubstr("warning: the start state's ion states are off the charge balance"));
}

// The results of one run feed another: their influent columns are taken
// (the effluent's first 33 elements), and a note says which were ignored.
TEST_F(RunCli, AResultsFileIsAnInfluent) {
  const auto first = adm1({"run", "--days", "3", "--every", "0.5", "--states", "--figures",
                           "--units-row", "--output", path("first.csv")});
  ASSERT_EQ(first.status, 0) << first.err;
  write("next.toml", "[influent]\nfile = \"first.csv\"\n");
  const auto next =
      adm1({"run", "--scenario", path("next.toml"), "--days", "2", "--json", "--strict"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.err, HasSubstr("note: " + path("first.csv") +
                                  ": a results file: its 33 influent columns are the influent"));
  EXPECT_THAT(next.err, HasSubstr("other columns are ignored (pH, S_H_ion,"));
  EXPECT_EQ(nlohmann::json::parse(next.out)["effluent"]["Q_D"], 170.0);
}

// Every fault of the command line is bad input, status 2, whatever part of
// the parser finds it; every --help says what the statuses mean.
TEST_F(RunCli, CommandLineFaultsExitTwoAndHelpSaysSo) {
  const std::vector<std::vector<std::string>> bad{
      {"run", "--days", "abc"},
      {"run", "--max-rows", "-1"},
      {"sweep"},
      {"steady", "--every"},
      {"sensitivity", "-j", "0"},
      {"run", "--days", "1", "--days", "2"},
      {"plot", "--from", "x", "r.csv"},
      {"run", "--output"},
  };
  for (const auto& args : bad) {
    const auto r = adm1(args);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << line;
  }
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"run", "--help"}, {"sweep", "--help"}}) {
    const auto r = adm1(help);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Exit status: 0 done; 2 bad input"));
    EXPECT_THAT(r.out, HasSubstr("1 a run that failed"));
  }
}

}  // namespace
}  // namespace adm1

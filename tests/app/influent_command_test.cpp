// `adm1 influent` as a modeller uses it: lab files in, an influent file out
// that `adm1 run` reads, the balances shown; an infeasible feed refused with
// nothing written; a run from lab data the same as a run from the influent
// written by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/formats/influent_csv.hpp"
#include "model/layout.hpp"
#include "model/substances.hpp"
#include "scenarios/characterisation.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/command.hpp"
#include "text/number_text.hpp"

namespace adm1 {
namespace {

namespace fs = std::filesystem;
namespace in = model::influent;
using ::testing::HasSubstr;

// Fixture that gives each test its own empty working directory, runs the program in it and keeps
// what it printed and its exit status for checking.
class InfluentCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep directories apart when tests run in parallel
    // as separate processes.
    dir_ = fs::temp_directory_path() /
           ("adm1-influent-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Runs after a failed ASSERT too, since that only returns from the test body, so no files stay
  // behind.
  void TearDown() override { fs::remove_all(dir_); }
  testing::CommandResult adm1(const std::vector<std::string>& args) {
    return testing::run_adm1(args, dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program is started. An existing file of that name is replaced.
    std::ofstream(dir_ / name) << text;
  }
  fs::path dir_;
};

// A sewage sludge as a lab reports it, in the lab's units.
constexpr const char* kSludge =
    "Q_D [m3/d],COD [mg/L],COD_filtered [mg/L],VFA [mg HAc/L],TKN [mg N/L],NH4_N [mg N/L],"
    "alkalinity [mg CaCO3/L],pH,T_D [degC]\n"
    "150,40000,2000,750,1400,280,3000,7.0,35\n";

// The same sample in the model's units, as a file and characterised
// directly: the very same doubles either way.
constexpr const char* kSludgeModelUnits =
    "Q_D,COD,COD_filtered,VFA,TKN [kmol N/m3],NH4_N [kmol N/m3],alkalinity [kmol/m3],pH,T_D\n"
    "150,40,2,0.8,0.1,0.02,0.06,7,35\n";

// Must stay in step with kSludgeModelUnits value for value: the run test demands identical results
// from the two, so a change to one needs the same change here.
scenarios::LabSample sludge_model_units() {
  scenarios::LabSample lab;
  lab.Q_D = 150.0;
  lab.COD = 40.0;
  lab.COD_filtered = 2.0;
  lab.VFA = 0.8;
  lab.TKN = 0.1;
  lab.NH4_N = 0.02;
  lab.alkalinity = 0.06;
  lab.pH = 7.0;
  lab.T_D = 35.0;
  return lab;
}

// kSludge converted by hand with the model's molar masses.
scenarios::LabSample sludge_converted() {
  // Flow, COD, filtered COD, pH and temperature come out as the same numbers in both unit systems,
  // so only the four values below need converting.
  scenarios::LabSample lab = sludge_model_units();
  // 750 mg/L is 0.75 kg/m3 of acetic acid. Dividing by the molar mass, about 60.05, gives
  // kmole/m3, and 64 kg COD per kmole makes it about 0.799 kg COD/m3.
  lab.VFA = 0.75 * 64.0 / model::kMolarMassAceticAcid;
  lab.TKN = 1.4 / model::kMolarMassN;
  lab.NH4_N = 0.28 / model::kMolarMassN;
  // 3000 mg/L is 3 kg/m3. With two equivalents per mole and a molar mass near 100.09 that is about
  // 0.05995 kmole/m3.
  lab.alkalinity = 3.0 * model::kEquivalentsPerCaCO3 / model::kMolarMassCaCO3;
  return lab;
}

// Empty settings and the default scenario's parameters, to match a command given no settings file.
// A comparison against this holds only for such commands.
scenarios::Characterised characterised(const scenarios::LabSample& lab) {
  return scenarios::characterise(lab, {}, scenarios::default_scenario().parameters);
}

TEST_F(InfluentCommand, WritesTheInfluentAndShowsItsBalances) {
  write("sludge.csv", kSludge);
  const auto r = adm1({"influent", path("sludge.csv"), "--output", path("influent.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* shown : {"COD", "COD_filtered", "nitrogen (TKN)", "charge", "at pH 7", "carbon",
                            "kmole C/m3", "balances: rounding only", "X_pr", "kg COD/m3"}) {
    EXPECT_THAT(r.out, HasSubstr(shown));
  }
  const scenarios::InfluentTable t = formats::read_influent_csv(dir_ / "influent.csv");
  ASSERT_EQ(t.times.size(), 1u);
  const scenarios::Characterised direct = characterised(sludge_converted());
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    // Each column of the table holds the index of its signal, so the file's column order does not
    // matter. The tolerance is relative above 1 and absolute below it (1.5e-10 for a flow of 150),
    // because converting units in the program and by hand may round differently.
    EXPECT_NEAR(t.value(0, c), direct.influent[t.columns[c]],
                1e-12 * std::max(1.0, direct.influent[t.columns[c]]))
        << in::kSignals[t.columns[c]].name;
  }
}

TEST_F(InfluentCommand, JsonCarriesEveryBalanceWithUnits) {
  write("sludge.csv", kSludge);
  const auto r = adm1({"influent", path("sludge.csv"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const auto& sample = j.at("samples").at(0);
  EXPECT_EQ(sample.at("substrate"), "sludge");
  EXPECT_EQ(sample.at("line"), 2);
  EXPECT_TRUE(sample.at("rounding_only").get<bool>());
  const auto& b = sample.at("balances");
  EXPECT_NEAR(b.at("COD").at("measured").get<double>(), 40.0, 1e-12);
  EXPECT_LT(std::abs(b.at("COD").at("residual").get<double>()), 1e-9);
  EXPECT_EQ(b.at("nitrogen").at("unit"), "kmole N/m3");
  EXPECT_LT(std::abs(b.at("charge").at("residual").get<double>()), 1e-12);
  // The lab file has no carbon measurement to compare with, so only a positive total is asked for.
  EXPECT_GT(b.at("carbon").at("total").get<double>(), 0.0);
  EXPECT_EQ(sample.at("influent").at("S_IC").at("unit"), "kmole carbon/m3");
  EXPECT_EQ(j.at("influent").at("columns").at(0), "time");
  // With no output path the influent table is still in the JSON, and the output entry is null
  // rather than absent.
  EXPECT_TRUE(j.at("output").is_null());
}

TEST_F(InfluentCommand, InfeasibleFeedIsRefusedAndNothingWritten) {
  // TKN of 4000 mg/L less 280 of ammonium leaves 3720 mg N/L to be placed in organic matter,
  // against a COD of only 40 kg/m3.
  write("rich.csv",
        "Q_D,COD,COD_filtered,VFA,TKN [mg N/L],NH4_N [mg N/L],alkalinity,pH\n"
        "150,40,2,0.8,4000,280,60,7\n");
  // An output file that already exists shows more than a missing one would: opening it for writing
  // before the feed is checked would empty it.
  write("influent.csv", "what was there\n");
  const auto r = adm1({"influent", path("rich.csv"), "--output", path("influent.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("rich.csv:2: more organic nitrogen than the protein COD can carry"));
  EXPECT_THAT(r.err, HasSubstr("TKN 4 kg N/m3"));
  EXPECT_EQ(testing::slurp(dir_ / "influent.csv"), "what was there\n");
}

TEST_F(InfluentCommand, RefusesOutputOntoItsInputs) {
  write("sludge.csv", kSludge);
  // The lab file is named as both input and output. Its text is compared whole afterwards, since
  // an overwrite would lose the measurements.
  const auto r = adm1({"influent", path("sludge.csv"), "--output", path("sludge.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(testing::slurp(dir_ / "sludge.csv"), kSludge);
}

TEST_F(InfluentCommand, SubstratesMixByTheirFlows) {
  // The sludge has two timed rows and the fat trap a single row without a time, which therefore
  // holds at both times. The mix takes its times, 0 and 5, from the sludge.
  write("sludge.csv",
        "time,Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity [mmol/L],pH,T_D\n"
        "0,150,40,2,0.8,1.4,0.28,60,7,35\n"
        "5,120,42,2,0.8,1.4,0.28,60,7,35\n");
  write("fat_trap.csv",
        "Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity [mmol/L],pH,lipids,T_D\n"
        "5,200,10,3,1.5,0.1,22,5.2,150,15\n");
  // The section name is the lab file's name without its extension, which ties the setting to that
  // substrate alone.
  write("char.toml", "[fat_trap]\nbiodegradable_fraction = 0.95\n");
  const auto r = adm1({"influent", path("sludge.csv"), path("fat_trap.csv"), "--settings",
                       path("char.toml"), "--output", path("mixed.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("mixed by flow: 2 rows"));
  const scenarios::InfluentTable t = formats::read_influent_csv(dir_ / "mixed.csv");
  ASSERT_EQ(t.times, (std::vector<double>{0.0, 5.0}));
  // Finds a signal's position in the file. An absent signal would give the number of columns, one
  // past the last, so this may be asked only for signals the command writes.
  const auto column = [&](in::Index i) {
    return static_cast<std::size_t>(std::find(t.columns.begin(), t.columns.end(), i) -
                                    t.columns.begin());
  };
  EXPECT_DOUBLE_EQ(t.value(1, column(in::Q_D)), 125.0);
  double cod = 0.0;
  for (const in::Index i :
       {in::S_su,  in::S_aa, in::S_fa,  in::S_va, in::S_bu, in::S_pro, in::S_ac, in::S_h2,
        in::S_ch4, in::S_I,  in::X_xc,  in::X_ch, in::X_pr, in::X_li,  in::X_su, in::X_aa,
        in::X_fa,  in::X_c4, in::X_pro, in::X_ac, in::X_h2, in::X_I}) {
    cod += t.value(1, column(i));
  }
  // Mixing must conserve the COD load, not the concentration. At day 5 the sludge brings 120 * 42
  // = 5040 kg/d and the fat trap 5 * 200 = 1000, together 6040 in 125 m3/d, or 48.32 kg/m3.
  EXPECT_NEAR(125.0 * cod, 120.0 * 42.0 + 5.0 * 200.0, 1e-9 * 6040.0);
  // Without the fat trap's own setting its inerts carry more nitrogen than it has.
  const auto refused = adm1({"influent", path("sludge.csv"), path("fat_trap.csv")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("fat_trap.csv:2"));
}

// The results without the comment lines, which name the scenario file.
std::string results_body(const fs::path& file) {
  std::istringstream in(testing::slurp(file));
  std::string line, body;
  while (std::getline(in, line)) {
    // Each kept line gets its newline back, so a missing newline at the end of a file makes no
    // difference.
    if (!line.starts_with("#")) body += line + "\n";
  }
  return body;
}

TEST_F(InfluentCommand, RunFromLabDataEqualsRunFromTheHandWrittenInfluent) {
  // The sample is already in the model's units, so no conversion rounding can separate the two
  // runs.
  write("sludge.csv", kSludgeModelUnits);
  // The influent a modeller would type in from the characterisation's figures.
  const scenarios::Characterised direct = characterised(sludge_model_units());
  std::string hand = "[run]\ndays = 30\n[influent]\n";
  // T_D is included: the loop writes each signal from the first up to it, by name.
  for (std::size_t i = 0; i <= in::T_D; ++i) {
    // The number's text must read back as the same double, or the two runs would start from
    // slightly different influents.
    hand += std::string(in::kSignals[i].name) + " = " + text::float_text(direct.influent[i]) + "\n";
  }
  write("hand.toml", hand);
  write("lab.toml", "[run]\ndays = 30\n[influent]\nlab = \"sludge.csv\"\n");
  const auto by_hand = adm1({"run", "--scenario", path("hand.toml"), "--output", path("hand.csv")});
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  const auto by_lab = adm1({"run", "--scenario", path("lab.toml"), "--output", path("lab.csv")});
  ASSERT_EQ(by_lab.status, 0) << by_lab.err;
  // Compared as text with no tolerance, so a difference in any printed digit fails.
  EXPECT_EQ(results_body(dir_ / "lab.csv"), results_body(dir_ / "hand.csv"));
}

// A constant lab feed is a constant influent a steady state can be solved
// under; samples over time are not.
TEST_F(InfluentCommand, SteadyStateTakesAConstantLabFeedOnly) {
  write("sludge.csv", kSludge);
  // The lab file has no time column, which is what makes this feed constant.
  write("constant.toml", "[influent]\nlab = \"sludge.csv\"\n");
  const auto constant = adm1({"steady", "--scenario", path("constant.toml")});
  EXPECT_EQ(constant.status, 0) << constant.err;
  // The COD rises from 40 to 42 at day 7, so there is no single influent to solve a steady state
  // for.
  write("timed.csv",
        "time,Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity [mmol/L],pH\n"
        "0,150,40,2,0.8,1.4,0.28,60,7\n7,150,42,2,0.8,1.4,0.28,60,7\n");
  write("timed.toml", "[influent]\nlab = \"timed.csv\"\n");
  const auto timed = adm1({"steady", "--scenario", path("timed.toml")});
  EXPECT_EQ(timed.status, 2);
  EXPECT_THAT(timed.err, HasSubstr("lab analyses have times"));
}

}  // namespace
}  // namespace adm1

// `adm1 sweep` as a user meets it: the table on standard output or in a
// file, the same for any --jobs, one message and status 2 for a bad file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/app/command.hpp"
#include "tests/formats/temp_dir.hpp"

namespace adm1 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the adm1 program with real arguments and judges it by its exit status, its two output
// streams and the files it writes. Each test first writes the sweep or scenario files it needs
// into the fixture's directory, then calls adm1() and matches the text that comes back. The
// statuses are kept apart: 2 for input that is refused, 1 for a table that cannot be written, and
// 0 for a finished sweep even if single runs in it failed. The sensitivity command is held to the
// same conventions, and one flowsheet sweep is checked against the JSON report of a plain run.
const std::string kStudy =
    std::string(ADM1_SOURCE_DIR) + "/tests/studies/fixtures/small_study.toml";

// GoogleTest builds a new fixture object for each test, so every test has its own dir_ and files
// of the same name do not meet. The captured output streams are written there too, which matters
// to a test that counts the directory's entries.
class SweepCli : public ::testing::Test {
 protected:
  adm1::testing::CommandResult adm1(const std::vector<std::string>& args) {
    return adm1::testing::run_adm1(args, dir_.path());
  }
  formats::testing::TempDir dir_;
};

TEST_F(SweepCli, TheTableIsTheSameForOneTwoAndAllThreadsAndInAFile) {
  // The single-threaded table is the reference for all the comparisons below.
  const auto one = adm1({"sweep", kStudy, "--jobs", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_THAT(one.err, IsEmpty());
  EXPECT_THAT(one.out, ::testing::StartsWith("run,parameters.k_dis,"));
  // Two heading lines, the column names and their units, then one line for each of the 16 runs.
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2 + 16);
  // The empty list leaves --jobs out, which tests the default thread count.
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"--jobs", "2"}, std::vector<std::string>{}}) {
    std::vector<std::string> args{"sweep", kStudy};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const auto again = adm1(args);
    ASSERT_EQ(again.status, 0) << again.err;
    // Compares whole texts, so rows must come out in run order, whichever thread finishes first,
    // and numbers must be printed alike.
    EXPECT_EQ(again.out, one.out);
  }
  const auto file = adm1({"sweep", kStudy, "-j", "3", "--output", (dir_ / "t.csv").string()});
  ASSERT_EQ(file.status, 0) << file.err;
  // With --output the table goes to the file alone; standard output stays empty.
  EXPECT_THAT(file.out, IsEmpty());
  EXPECT_EQ(formats::testing::read_file(dir_ / "t.csv"), one.out);
}

TEST_F(SweepCli, ABadFileIsOneMessageAndLeavesTheTableAlone) {
  formats::testing::write_file(dir_ / "bad.toml", "[parameters]\nk_diss = [1, 2]\n");
  // Stands for an earlier result: a sweep refused while its file is read must not have opened or
  // truncated the output yet.
  formats::testing::write_file(dir_ / "t.csv", "precious\n");
  const auto r =
      adm1({"sweep", (dir_ / "bad.toml").string(), "--output", (dir_ / "t.csv").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("adm1 sweep: " + (dir_ / "bad.toml").string() +
                               ":2: [parameters] unknown name 'k_diss'; did you mean 'k_dis'?"));
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(formats::testing::read_file(dir_ / "t.csv"), "precious\n");
  // The exact count also shows that no temporary or partial table is left behind.
  EXPECT_EQ(dir_.entries().size(), 4U);  // bad.toml, t.csv and the two captured streams

  const auto missing = adm1({"sweep", (dir_ / "none.toml").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot read sweep file"));
  const auto no_jobs = adm1({"sweep", kStudy, "--jobs", "0"});
  EXPECT_NE(no_jobs.status, 0);
  EXPECT_THAT(no_jobs.err, HasSubstr("--jobs"));
  // The study itself is good, but the directory for its table does not exist, hence status 1 and
  // not 2.
  const auto no_dir = adm1({"sweep", kStudy, "--output", (dir_ / "no" / "t.csv").string()});
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_THAT(no_dir.err, HasSubstr("t.csv"));
}

TEST_F(SweepCli, FailedRunsAreCountedButTheSweepSucceeds) {
  // V_liq has a single value, so it is fixed and gets no column; only k_dis varies. Its second
  // value, 1e300, is meant to break the integration while the first run completes.
  formats::testing::write_file(dir_ / "s.toml",
                               "[volumes]\nV_liq = 1\n[parameters]\nk_dis = [0.5, 1e300]\n"
                               "[run]\ndays = 2\n[record]\nend = [\"pH\"]\n");
  const auto r = adm1({"sweep", (dir_ / "s.toml").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("1 of 2 runs failed or were not run"));
  // The empty field between the factor and the status is the pH that the failed run could not
  // deliver. The row stays in the table, so run numbers keep their places.
  EXPECT_THAT(r.out, HasSubstr("\n1,1e+300,,failed at t = "));
}

// The base scenario's warnings are printed once, not once a run, and every
// run goes ahead.
TEST_F(SweepCli, WarnsOnceOfTheBaseScenario) {
  // Sets f_ch_xc without scaling the other fractions to match, so the set no longer sums to 1.
  // That draws a warning, not a refusal.
  formats::testing::write_file(dir_ / "s.toml",
                               "[parameters]\nf_ch_xc = 0.5\nk_dis = [0.3, 0.6, 0.9]\n"
                               "[run]\ndays = 2\n[record]\nend = [\"pH\"]\n");
  const auto r = adm1({"sweep", (dir_ / "s.toml").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning = "adm1 sweep: warning: scenario: [parameters] f_sI_xc + f_xI_xc";
  EXPECT_THAT(r.err, HasSubstr(warning));
  // The first and the last occurrence coincide only if there is exactly one; the check before it
  // rules out that both searches found nothing.
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning));
  EXPECT_THAT(r.out, HasSubstr("\n2,0.9,"));
  EXPECT_THAT(r.out, ::testing::EndsWith(",ok\n"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("failed")));
}

TEST_F(SweepCli, SensitivityTableByNameWithUnits) {
  // A parameter may be given by its bare name or with its table, and the table's label keeps the
  // form seen here: k_dis bare, volumes.V_liq qualified.
  const auto r = adm1({"sensitivity", "-p", "k_dis,volumes.V_liq", "--outputs", "S_ac", "--days",
                       "20", "--output", (dir_ / "s.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = formats::testing::read_file(dir_ / "s.csv");
  EXPECT_THAT(table, ::testing::StartsWith("time,output,output_unit,parameter,parameter_unit,"));
  EXPECT_THAT(table, HasSubstr("\n20,S_ac,kg COD/m3,k_dis,1/d,"));
  EXPECT_THAT(table, HasSubstr("\n20,S_ac,kg COD/m3,volumes.V_liq,m3,"));
  // One heading line and one row for each of the two parameters, since there is one output and
  // only the final time, day 20, is reported.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);

  // Used by the last fault below, which shows that a bad base scenario is reported with its own
  // file and line.
  formats::testing::write_file(dir_ / "neg.toml", "[parameters]\nY_su = -0.1\n");
  // Each entry holds the arguments after the subcommand and a part of the message they must
  // produce.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } faults[] = {
      {{"-p", "k_diss"}, "--parameters: [parameters] unknown name 'k_diss'; did you mean 'k_dis'?"},
      {{"-p", "volume.V_liq"}, "--parameters: unknown table [volume]"},
      {{"-p", "k_dis", "--outputs", "ph"},
       "--outputs: 'ph' is neither an effluent name of ode "
       "nor a plant figure; did you mean 'pH'?"},
      {{}, "--parameters: name at least one"},
      {{"-p", "k_dis", "--step", "0"}, "the step in ln p must be in [1e-06, 0.5], got 0"},
      // So small that p e^h is p: S would come out 0.
      {{"-p", "k_dis", "--step", "1e-300"}, "must be in [1e-06, 0.5], got 1e-300"},
      {{"-p", "k_dis", "--method", "forward", "--step", "1e-3"},
       "--step is the relative step of --method differences"},
      {{"-p", "initial_state.S_ac"}, "initial_state.S_ac is no block parameter"},
      {{"-p", "k_dis", "--days", "-1"}, "--days must be positive"},
      {{"-p", "k_dis", "--scenario", (dir_ / "neg.toml").string()},
       "error: " + (dir_ / "neg.toml").string() + ":2: [parameters] Y_su = -0.1"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.message);
    std::vector<std::string> args{"sensitivity"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const auto bad = adm1(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr(f.message));
    // Nothing on standard output means the fault is found before any part of a table is printed.
    EXPECT_THAT(bad.out, IsEmpty());
  }
}

// A value that a column of the base's influent file replaces in every run
// would give identical rows: the sweep is refused, naming the value and the
// file. The factor on the column does reach it and gives different rows.
TEST_F(SweepCli, AValueTheInfluentFileOverridesIsRefusedAndItsFactorSweeps) {
  // The flow is 170 throughout, so a swept Q_D can differ between runs only through its factor.
  formats::testing::write_file(dir_ / "in.csv", "time,Q_D\n0,170\n10,170\n");
  formats::testing::write_file(dir_ / "base.toml", "[influent]\nfile = \"in.csv\"\n");
  const std::string tail = "[run]\ndays = 2\n[record]\nend = [\"Q_D\", \"q_gas_norm\"]\n";
  // The paths are relative: flow.toml names base.toml, which names in.csv. The message checked
  // below must show the full path of in.csv in the test's directory.
  formats::testing::write_file(dir_ / "flow.toml",
                               "scenario = \"base.toml\"\n[influent]\nQ_D = [100, 340]\n" + tail);
  const auto refused = adm1({"sweep", (dir_ / "flow.toml").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("[influent] Q_D varies in the sweep"));
  EXPECT_THAT(refused.err, HasSubstr("the column Q_D of the influent file '" +
                                     (dir_ / "in.csv").string() + "'"));
  // The refusal also tells the user what to write instead, which is what scaled.toml does next.
  EXPECT_THAT(refused.err, HasSubstr("scale = { Q_D = [...] }"));
  EXPECT_THAT(refused.out, IsEmpty());

  formats::testing::write_file(
      dir_ / "scaled.toml",
      "scenario = \"base.toml\"\n[influent]\nscale = { Q_D = [1, 2] }\n" + tail);
  const auto swept = adm1({"sweep", (dir_ / "scaled.toml").string()});
  ASSERT_EQ(swept.status, 0) << swept.err;
  EXPECT_THAT(swept.out, ::testing::StartsWith("run,influent.scale.Q_D,"));
  // The factor is followed by the recorded flow: 1 * 170 = 170 and 2 * 170 = 340.
  EXPECT_THAT(swept.out, HasSubstr(",1,170,"));
  EXPECT_THAT(swept.out, HasSubstr(",2,340,"));
}

// A sweep records the days each health condition held over each run: the
// overload example's episode at its full feed, none at a quarter of it.
TEST_F(SweepCli, RecordsTheDaysEachConditionHeld) {
  const std::string base = std::string(ADM1_SOURCE_DIR) + "/scenarios/examples/overload.toml";
  formats::testing::write_file(dir_ / "days.toml",
                               "scenario = \"" + base +
                                   "\"\n[influent]\nscale = { X_ch = [0.25, 1] }\n"
                                   "[record]\ndays_unhealthy = [\"overload\", \"souring\"]\n");
  const auto r = adm1({"sweep", (dir_ / "days.toml").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith(
                         "run,influent.scale.X_ch,days_unhealthy.overload,days_unhealthy.souring,"
                         "status\n# unit,-,d,d,\n"));
  // A condition that did not occur is recorded as 0 days, not as an empty field.
  EXPECT_THAT(r.out, HasSubstr("\n0,0.25,0,0,ok\n"));
  // The leading digit must be 1 to 9, so the overload has to last at least a day; 0 or 0.5 would
  // not match. The exact length is left open, while souring must stay at 0.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\n1,1,[1-9][0-9.]*,0,ok\n"));

  // Condition names are checked when the sweep is read, and the message lists the valid ones.
  formats::testing::write_file(dir_ / "bad.toml",
                               "[parameters]\nk_dis = [0.4, 0.5]\n[record]\n"
                               "days_unhealthy = [\"sour\"]\n");
  const auto bad = adm1({"sweep", (dir_ / "bad.toml").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("'sour' is not a health condition; the conditions are souring, "
                                 "alkalinity_loss, overload,"));
}

// Over a flowsheet, a sweep's days unhealthy of a digester and of the plant
// are those `adm1 run --json` reports for the same flowsheet, digit for digit.
TEST_F(SweepCli, AFlowsheetsDaysUnhealthyAreItsRunsOwn) {
  formats::testing::write_file(dir_ / "plant.toml",
                               "[run]\ndays = 10\nevery = 0.5\n[influent]\nX_ch = 40.0\n"
                               "[[digesters]]\nname = \"first\"\nfeed = \"influent\"\n"
                               "[digesters.volumes]\nV_liq = 1000.0\nV_gas = 100.0\n"
                               "[[digesters]]\nname = \"second\"\nfeed = \"first\"\n"
                               "[digesters.volumes]\nV_liq = 3000.0\nV_gas = 300.0\n");
  // The only factor is 1.0, so the sweep's single run is the plant as written and can be compared
  // with a plain run of the same file.
  formats::testing::write_file(dir_ / "days.toml",
                               "scenario = \"plant.toml\"\n[influent]\nscale = { X_ch = [1.0] }\n"
                               "[record]\ndays_unhealthy = [\"first.souring\", "
                               "\"second.souring\", \"plant.souring\", "
                               "\"plant.low_methane_content\"]\n");
  const auto swept = adm1({"sweep", (dir_ / "days.toml").string()});
  ASSERT_EQ(swept.status, 0) << swept.err;
  EXPECT_THAT(swept.out,
              ::testing::StartsWith(
                  "run,influent.scale.X_ch,days_unhealthy.first.souring,"
                  "days_unhealthy.second.souring,days_unhealthy.plant.souring,"
                  "days_unhealthy.plant.low_methane_content,status\n# unit,-,d,d,d,d,\n"));
  const auto run = adm1({"run", "--scenario", (dir_ / "plant.toml").string(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  // A condition may come and go, so a stage's episodes are added up to get the total that the
  // sweep records.
  const auto days = [&](const std::string& stage, const char* condition) {
    double sum = 0.0;
    for (const auto& e : j["stages"][stage]["health"]["episodes"]) {
      if (e["condition"] == condition) sum += e["days"].get<double>();
    }
    return sum;
  };
  const double first = days("first", "souring");
  // Without this, two reports that both said 0 would agree and the comparison would prove little.
  EXPECT_GT(first, 0.0);
  const std::string row = swept.out.substr(swept.out.rfind("\n0,"));
  std::vector<double> values;
  // The row begins with the newline that rfind matched, so parsing starts one character later.
  std::size_t at = 1;
  // Reads the run number, the factor and the four day counts, and stops before the status, which
  // std::stod could not convert. The day counts are therefore values 2 to 5.
  for (int column = 0; column < 6; ++column) {
    const std::size_t comma = row.find(',', at);
    values.push_back(std::stod(row.substr(at, comma - at)));
    at = comma + 1;
  }
  // Compares doubles for equality, so both the table and the JSON must print enough digits to read
  // back the same number.
  EXPECT_EQ(values[2], first);
  EXPECT_EQ(values[3], days("second", "souring"));
  EXPECT_EQ(values[3], 0.0);
  // The plant's days come from the report's top-level health entry, not from adding up its stages.
  EXPECT_EQ(values[4], j["health"]["days_unhealthy"]["souring"].get<double>());
  EXPECT_EQ(values[5], j["health"]["days_unhealthy"]["low_methane_content"].get<double>());
  EXPECT_THAT(row, ::testing::EndsWith(",ok\n"));
}

// 'all' leaves out the constants of nature, says so, and puts them back on
// request: the gas constant is no property of a digester.
TEST_F(SweepCli, SensitivityOfAllLeavesOutPhysicalConstants) {
  const auto all = adm1({"sensitivity", "-p", "all", "--outputs", "pH", "--days", "1"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.err, HasSubstr("'all' leaves out the physical constants (R, T_base,"));
  EXPECT_THAT(all.err, HasSubstr("--with-constants puts them back"));
  EXPECT_THAT(all.out, HasSubstr(",pH,-,k_dis,"));
  // The surrounding commas, output and unit make the pattern match the whole parameter field, so a
  // longer name that merely contains R does not count.
  for (const char* constant : {",pH,-,R,", ",pH,-,P_atm,", ",pH,-,T_base,"}) {
    EXPECT_THAT(all.out, ::testing::Not(HasSubstr(constant))) << constant;
  }
  const auto with =
      adm1({"sensitivity", "-p", "all", "--with-constants", "--outputs", "pH", "--days", "1"});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_THAT(with.out, HasSubstr(",pH,-,R,"));
  // With the constants included nothing is left out, so the note must go as well.
  EXPECT_THAT(with.err, ::testing::Not(HasSubstr("leaves out")));
}

}  // namespace
}  // namespace adm1

// `adm1 fit` as a user meets it: a report, JSON with names and units on
// every number, a fitted scenario that runs, a picture; a bad file is one
// message, status 2, and leaves the user's files alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/formats/results_csv.hpp"
#include "tests/app/command.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/number_text.hpp"

namespace adm1 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A number as scenario files write it: shortest round-trip form.
std::string text_of(double v) { return text::number_text(v); }

// Runs the fit command from end to end against data whose origin is known. SetUp simulates a
// scenario, adds noise to two of its output columns and writes them as measured.csv beside a
// matching fit.toml, so estimates can be compared with the values that made the data. The tests
// then run commands through adm1() and look at the status, both output streams and the files left
// in the directory. The bad-input test reuses the same good files, so that each case has one
// intended fault.
class FitCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // fit.toml names this same scenario, so the model differs from the data by the noise and the
    // two fitted parameters' start values.
    formats::testing::write_file(dir_ / "truth.toml",
                                 "[influent]\nQ_D = 255\nX_xc = 6\n[run]\ndays = 30\n");
    const auto truth = adm1({"run", "--scenario", (dir_ / "truth.toml").string(), "--output",
                             (dir_ / "truth.csv").string()});
    // A fatal failure in SetUp keeps the test body from running on files that were not written.
    ASSERT_EQ(truth.status, 0) << truth.err;
    // Measured: daily gas flow and acetate with 2 % and 5 % noise, a gap.
    const formats::ResultsTable t = formats::read_results_csv(dir_ / "truth.csv");
    // Finds a column by its name, so the order in the results file does not matter.
    const auto column = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(t.columns.begin(), t.columns.end(), name) -
                                      t.columns.begin());
    };
    // The fixed seed repeats the same noise on each run. The standard leaves the algorithm of
    // normal_distribution open, so another library may give other figures; the estimate is
    // therefore compared with a tolerance.
    std::mt19937_64 engine(11);
    std::normal_distribution<double> noise;
    std::string csv = "time,q_gas_norm,S_ac,Remarks\n";
    // Row 0, the start of the run, is left out. The 30 days then give 30 rows.
    for (std::size_t r = 1; r < t.rows(); ++r) {
      const double gas = t.value(r, column("q_gas_norm")) * (1.0 + 0.02 * noise(engine));
      // Drawn for row 7 as well, where the value is not written, so the gap does not shift the
      // noise of later rows.
      const double acetate = t.value(r, column("S_ac")) * (1.0 + 0.05 * noise(engine));
      csv += std::to_string(t.value(r, 0)) + "," + std::to_string(gas) + "," +
             (r == 7 ? std::string() : std::to_string(acetate)) + ",ok\n";
    }
    formats::testing::write_file(dir_ / "measured.csv", csv);
    // The starts 0.3 and 12 lie away from the 0.5 and 8 behind the data, so the search has to
    // move. Remarks holds text and is mapped to an empty name to keep it out of the fit.
    formats::testing::write_file(dir_ / "fit.toml", R"(scenario = "truth.toml"
starts = 2
[data]
file = "measured.csv"
sigma = { q_gas_norm = "2%", S_ac = "5%" }
[data.columns]
Remarks = ""
[parameters]
k_dis = { start = 0.3, min = 0.05, max = 5 }
k_m_ac = { start = 12, min = 1, max = 30 }
)");
  }

  // The method shares its name with the namespace, but a name before :: is looked up among
  // namespaces and types, so adm1::testing still reaches the namespace.
  adm1::testing::CommandResult adm1(const std::vector<std::string>& args) {
    return adm1::testing::run_adm1(args, dir_.path());
  }
  // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
  // another.
  formats::testing::TempDir dir_;
};

TEST_F(FitCli, ReportsJsonWritesAScenarioThatRunsAndDrawsTheFit) {
  const auto r = adm1({"fit", (dir_ / "fit.toml").string(), "--json", "--output",
                       (dir_ / "fitted.toml").string(), "--plot", (dir_ / "fit.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, IsEmpty());
  // Parsing throws on anything that is not JSON, so this also shows that no report text is mixed
  // into the output.
  const nlohmann::json j = nlohmann::json::parse(r.out);
  for (const std::string name : {"k_dis", "k_m_ac"}) {
    SCOPED_TRACE(name);
    const auto& p = j.at("parameters").at(name);
    EXPECT_EQ(p.at("unit"), "1/d");
    const double value = p.at("value");
    EXPECT_LT(p.at("ci95")[0].get<double>(), value);
    EXPECT_GT(p.at("ci95")[1].get<double>(), value);
    EXPECT_GT(p.at("std_error").get<double>(), 0.0);
    EXPECT_EQ(j.at("correlation").at(name).at(name), 1.0);
  }
  EXPECT_NEAR(j.at("parameters").at("k_m_ac").at("value").get<double>(), 8.0, 0.5);
  // 30 rows less the blank cell of row 7.
  EXPECT_EQ(j.at("series").at("S_ac").at("points"), 29);
  EXPECT_EQ(j.at("series").at("q_gas_norm").at("unit"), "m3/d");
  EXPECT_EQ(j.at("starts").at("count"), 2);
  EXPECT_GT(j.at("objective").get<double>(), 0.0);

  // The fitted scenario holds the estimates and runs as it is.
  const std::string fitted = formats::testing::read_file(dir_ / "fitted.toml");
  // number_text writes the shortest form that reads back as the same double, so the match shows
  // that the scenario file holds the reported estimate without rounding. The spaces are the file's
  // own alignment.
  const std::string k_m_ac =
      "k_m_ac          = " + text_of(j.at("parameters").at("k_m_ac").at("value").get<double>());
  EXPECT_THAT(fitted, HasSubstr(k_m_ac));
  const auto again = adm1({"run", "--scenario", (dir_ / "fitted.toml").string(), "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string png = formats::testing::read_file(dir_ / "fit.png");
  // A PNG file opens with an eight-byte signature whose bytes 1 to 3 spell PNG.
  ASSERT_GT(png.size(), 8U);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(FitCli, TheTextReportNamesEveryNumber) {
  // The option overrides the two starts of fit.toml, which is why the report below counts one.
  const auto r = adm1({"fit", (dir_ / "fit.toml").string(), "--starts", "1", "--profile"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("k_dis"));
  EXPECT_THAT(r.out, HasSubstr("1/d"));
  EXPECT_THAT(r.out, HasSubstr("S_ac                    29 points  RMSE"));
  EXPECT_THAT(r.out, HasSubstr("Starts 1, 1 reached the best"));
  EXPECT_THAT(r.out, HasSubstr("Profile-likelihood 95% intervals\n  k_dis"));
}

TEST_F(FitCli, BadInputIsOneMessageWithStatusTwoAndTouchesNothing) {
  // Stands for a user's file at the output path; a command that opened its output before checking
  // its input would destroy it.
  formats::testing::write_file(dir_ / "fitted.toml", "precious\n");
  formats::testing::write_file(dir_ / "bad.toml",
                               "[data]\nfile = \"measured.csv\"\nsigma = { S_ac = \"5%\" }\n"
                               "[parameters]\nk_dis = { start = 9, min = 0.05, max = 5 }\n");
  // Remarks is mapped away, so q_gas_norm is the one measured column left without a sigma.
  formats::testing::write_file(dir_ / "gap.toml",
                               "[data]\nfile = \"measured.csv\"\nsigma = { S_ac = \"5%\" }\n"
                               "[data.columns]\nRemarks = \"\"\n"
                               "[parameters]\nk_dis = { min = 0.05, max = 5 }\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{(dir_ / "bad.toml").string()},
       (dir_ / "bad.toml").string() + ":5: [parameters] k_dis: start = 9 lies outside [0.05, 5]"},
      {{(dir_ / "gap.toml").string()},
       "column 'q_gas_norm' has no sigma in " + (dir_ / "gap.toml").string()},
      {{(dir_ / "fit.toml").string(), "--output", (dir_ / "measured.csv").string()}, "--output"},
      {{(dir_ / "fit.toml").string(), "--plot", (dir_ / "fit.jpg").string()}, ".png or .svg"},
      {{(dir_ / "missing.toml").string()}, "missing.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"fit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Adds an output path so that a case has a file it could wrongly overwrite.
    args.insert(args.end(), {"--output", (dir_ / "fitted.toml").string()});
    // The case that names its own --output gets the added pair removed again: six arguments go
    // back to four, ending in measured.csv, the data file that the fit itself reads.
    if (c.args.size() > 1 && c.args[1] == "--output") args.resize(args.size() - 2);
    const auto r = adm1(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("adm1 fit: "));
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_EQ(formats::testing::read_file(dir_ / "fitted.toml"), "precious\n");
  }
}

}  // namespace
}  // namespace adm1

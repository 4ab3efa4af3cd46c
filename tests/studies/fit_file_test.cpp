// Fit files and measured data as modellers write them, and every fault as
// one message with the file, the line, the key and the value.
#include "app/studies/fit_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/studies/fit.hpp"
#include "app/studies/measured_input.hpp"
#include "tests/formats/temp_dir.hpp"
#include "tests/support/plugins.hpp"
#include "text/input_error.hpp"

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;

// Follows a fit from its text to the point where it could run. parse_fit turns TOML into a
// FitStudy, parse_measured_input reads CSV text with that study's column mapping and start date,
// and FitProblem joins the two. A fault at any of these stages is expected as a text::InputError,
// whose message is compared in part. The parsers take text and a file name for their messages, so
// one test alone, on a scenario of another formulation, writes real files.
const std::string kGood = R"(start = "steady"
starts = 3
seed = 5
[data]
file = "measured.csv"
sigma = { pH = 0.02, q_gas_norm = "2%" }
[data.columns]
"Biogas" = "q_gas_norm"
[parameters]
k_m_ac = { start = 8, min = 1, max = 30 }
k_dis = { min = 0.05, max = 5 }
volumes.V_liq = { start = 3400, min = 2000, max = 5000, log = false }
)";

TEST(FitFile, ReadsWhatAModellerWrites) {
  // The last argument is the directory that relative paths in the file start from, hence
  // /data/measured.csv below.
  const FitStudy s = parse_fit(kGood, "fit.toml", "/data");
  EXPECT_EQ(s.start, FitStart::steady);
  EXPECT_EQ(s.starts, 3U);
  EXPECT_EQ(s.seed, 5U);
  EXPECT_EQ(s.data_file, std::filesystem::path("/data/measured.csv"));
  ASSERT_EQ(s.sigma.size(), 2U);
  ASSERT_EQ(s.columns.size(), 1U);
  EXPECT_EQ(s.columns[0].name, "q_gas_norm");
  ASSERT_EQ(s.parameters.size(), 3U);
  // In the file's order; an omitted start is the scenario's value.
  EXPECT_EQ(s.parameters[0].number.label(), "k_m_ac");
  EXPECT_EQ(s.parameters[1].number.label(), "k_dis");
  // k_dis gives bounds but no start, so the 0.5 comes from the scenario.
  EXPECT_EQ(s.parameters[1].start, 0.5);
  // k_dis does not mention log and gets a logarithmic scale with its positive minimum; V_liq turns
  // it off explicitly.
  EXPECT_TRUE(s.parameters[1].log);
  EXPECT_EQ(s.parameters[2].number.label(), "volumes.V_liq");
  EXPECT_EQ(s.parameters[2].number.unit, "m3");
  EXPECT_FALSE(s.parameters[2].log);
  // Searched by name, so the test does not depend on the order in which the sigmas are kept.
  for (const SeriesSigma& sigma : s.sigma) {
    if (sigma.series == "q_gas_norm") {
      EXPECT_TRUE(sigma.sigma.relative);
      // The text "2%" is stored as the fraction 0.02 with the relative flag set, whereas a plain
      // number such as pH's 0.02 is in the series' own unit.
      EXPECT_DOUBLE_EQ(sigma.sigma.value, 0.02);
    }
  }
}

TEST(FitFile, EveryFaultNamesTheFileLineKeyAndValue) {
  const std::string data = "[data]\nfile = \"m.csv\"\nsigma = { pH = 0.02 }\n";
  const std::string k_dis = "[parameters]\nk_dis = { start = 0.5, min = 0.05, max = 5 }\n";
  // The expected texts stop where the wording is not under test, since they are matched as
  // substrings.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"start = \"cold\"\n" + data + k_dis, "fit.toml:1: start = 'cold': must be \"scenario\""},
      {"starts = 0\n" + data + k_dis, "fit.toml:1: starts = 0: must be a whole number, 1 to"},
      {"stars = 3\n" + data + k_dis, "fit.toml:1: unknown key 'stars' = 3"},
      {"[data]\nfile = \"m.csv\"\nsigma = { ph = 0.02 }\n" + k_dis,
       "fit.toml:3: [data] sigma: 'ph' is neither an effluent name of ode nor a plant figure; "
       "did you mean 'pH'?"},
      {"[data]\nfile = \"m.csv\"\nsigma = { pH = -1 }\n" + k_dis,
       "fit.toml:3: [data] sigma.pH = -1: must be a positive number"},
      {"[data]\nfile = \"m.csv\"\nsigma = { pH = \"2\" }\n" + k_dis,
       "fit.toml:3: [data] sigma.pH = '2': a relative sigma is a positive percentage"},
      {"[data]\nfile = \"m.csv\"\n" + k_dis, "fit.toml:1: [data] has no sigma"},
      {data, "fit.toml: nothing to estimate"},
      {k_dis, "fit.toml: no measurements"},
      {data + "[parameters]\nk_diss = { min = 0.1, max = 1 }\n",
       "fit.toml:5: [parameters] unknown name 'k_diss'; did you mean 'k_dis'?"},
      {data + "[parameters]\nk_dis = { start = 9, min = 0.05, max = 5 }\n",
       "fit.toml:5: [parameters] k_dis: start = 9 lies outside [0.05, 5]"},
      {data + "[parameters]\nk_dis = { min = 5, max = 1 }\n",
       "fit.toml:5: [parameters] k_dis: min = 5 must be below max = 1"},
      {data + "[parameters]\nk_dis = { min = 0.1 }\n",
       "fit.toml:5: [parameters] k_dis: give both bounds"},
      {data + "[parameters]\nk_dis = { min = 0, max = 1, log = true }\n",
       "fit.toml:5: [parameters] k_dis: log = true needs min > 0"},
      {data + "[parameters]\nk_dis = { min = 0.1, max = 1, step = 2 }\n",
       "fit.toml:5: [parameters] k_dis: unknown key 'step'"},
      {data + "[parameters]\nk_dis = 0.5\n",
       "fit.toml:5: [parameters] k_dis = 0.5: must be a table such as"},
      {data + "[parameters]\ninitial_state.S_ac = { min = 0.1, max = 1 }\n",
       "[parameters] initial_state.S_ac: only numbers of [parameters] and [volumes] can be "
       "fitted"},
      {"scenario = 3\n" + data + k_dis, "fit.toml:1: scenario = 3: must be the path"},
      {"[data]\nfile = \"\"\nsigma = { pH = 0.02 }\n" + k_dis,
       "fit.toml:2: [data] file = '': must be the path of a file"},
      {data + k_dis + "[run]\ndays = 3\n", "fit.toml:6: unknown key 'run' = a table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)parse_fit(c.text, "fit.toml", "/data");
      // Reached when parse_fit does not throw. A non-fatal failure lets the remaining cases run.
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(FitFile, AScenarioOfAnotherFormulationIsRefusedWhereItIsNamed) {
  // Real files are needed here because read_fit_file has to open the scenario to learn its
  // formulation.
  formats::testing::TempDir dir;
  formats::testing::write_file(dir / "dae.toml", "[run]\nmodel = \"dae-ph\"\n");
  formats::testing::write_file(dir / "fit.toml",
                               "scenario = \"dae.toml\"\n[data]\nfile = \"m.csv\"\nsigma = { pH "
                               "= 0.02 }\n[parameters]\nk_dis = { min = 0.1, max = 1 }\n");
  try {
    (void)read_fit_file(dir / "fit.toml");
    ADD_FAILURE() << "accepted";
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr((dir / "fit.toml").string() +
                                    ":1: scenario = 'dae.toml': its formulation dae-ph cannot "
                                    "be fitted"));
  }
}

// A study with two sigmas, one absolute and one relative, and a single parameter. The FitProblem
// test pairs it with tables that each break one condition.
FitStudy small_study() {
  return parse_fit(
      "[data]\nfile = \"m.csv\"\nsigma = { pH = 0.02, S_ac = \"5%\" }\n"
      "[data.columns]\nRemarks = \"\"\n[parameters]\nk_dis = { min = 0.1, max = 1 }\n",
      "fit.toml", "/data");
}

// The fit file's mapping, start date and the file's units reach the reader:
// a spreadsheet's dated rows with decimal commas and mg/L come out in days
// and kg COD/m3, with a blank cell missing.
TEST(MeasuredInput, TheFitFilesMappingAndStartDateReachTheReader) {
  const FitStudy study = parse_fit(
      "[data]\nfile = \"m.csv\"\nstart_date = \"2024-02-29\"\n"
      "sigma = { pH = 0.02, S_ac = \"5%\" }\n[data.columns]\n\"Acetate [mg/L]\" = \"S_ac\"\n"
      "Remarks = \"\"\n[parameters]\nk_dis = { min = 0.1, max = 1 }\n",
      "fit.toml", "/data");
  // Semicolons separate the cells because the comma is the decimal mark. The empty third cell of
  // the first row is the missing acetate value.
  const MeasuredData d = parse_measured_input(
      "Date;pH;Acetate [mg/L];Remarks\n01.03.2024;7,1;;start\n02.03.2024;7,0;250;x\n", "m.csv",
      study);
  // Days are counted from the start date: 2024 is a leap year, so 1 March is one day after 29
  // February.
  EXPECT_EQ(d.times, (std::vector<double>{1, 2}));
  const MeasuredSeries* acetate = d.find("S_ac");
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(acetate, nullptr);
  EXPECT_EQ(acetate->values[0], std::nullopt);
  // 250 mg/L is 0.25 kg/m3.
  EXPECT_DOUBLE_EQ(*acetate->values[1], 0.25);
  EXPECT_EQ(d.find("Remarks"), nullptr);
}

TEST(MeasuredInput, FaultsOfTheFitFilesPartPointIntoIt) {
  // Returns the message, or "accepted" when nothing was thrown, which then fails the substring
  // match and shows up in the test output.
  const auto refusal = [](const std::string& fit, const std::string& csv) {
    try {
      (void)parse_measured_input(csv, "m.csv", parse_fit(fit, "fit.toml", "/data"));
    } catch (const text::InputError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  const std::string head = "[data]\nfile = \"m.csv\"\nsigma = { pH = 0.02 }\n";
  const std::string tail = "[parameters]\nk_dis = { min = 0.1, max = 1 }\n";
  EXPECT_THAT(refusal(head + "[data.columns]\nBiogas = \"q_gas_norm\"\n" + tail, "time,pH\n0,7\n"),
              HasSubstr("fit.toml:5"));
  // The table has a date column, so the start date is needed; the fault is reported at its line in
  // the fit file.
  EXPECT_THAT(refusal("[data]\nfile = \"m.csv\"\nstart_date = \"spring\"\n"
                      "sigma = { pH = 0.02 }\n" +
                          tail,
                      "date,pH\n01.03.2024,7\n"),
              HasSubstr("fit.toml:3: [data] start_date: 'spring' is not a date"));
  EXPECT_THAT(refusal(head + tail, "time,pH\n0,x7\n"), HasSubstr("m.csv:2"));
}

// What a fit cannot make of the data, said before any run.
TEST(FitProblem, RefusesDataItCannotFit) {
  // Reading the table and building the problem share one try block, so a refusal from either is
  // returned. The study is made anew for each call.
  const auto refusal = [](const std::string& csv) {
    FitStudy s = small_study();
    try {
      const FitProblem p(s, parse_measured_input(csv, "m.csv", s), adm1::testing::plugin_dir());
    } catch (const text::InputError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // A measured column without a sigma has no weight in the fit, so it must be given one or be
  // mapped away like Remarks.
  EXPECT_THAT(refusal("time,pH,S_ac,Remarks,q_gas_norm\n1,7,0.2,,3000\n"),
              HasSubstr("column 'q_gas_norm' has no sigma in fit.toml's [data] sigma"));
  // The reverse case: a sigma for a series that was not measured, reported at the sigma's line in
  // the fit file.
  EXPECT_THAT(refusal("time,pH,Remarks\n1,7,\n"),
              HasSubstr("fit.toml:3: [data] sigma.S_ac: m.csv has no column 'S_ac'"));
  // 5% of 0 is 0, and a residual cannot be divided by a zero sigma.
  EXPECT_THAT(refusal("time,pH,S_ac,Remarks\n1,7,0,\n"),
              HasSubstr("m.csv:2: S_ac = 0: a relative sigma of a zero value is zero"));
  EXPECT_THAT(refusal("time,pH,S_ac,Remarks\n-1,7,0.2,\n"),
              HasSubstr("m.csv:2: time = -1 d comes before the run's start at 0 d"));
  // A row at day 0 is accepted by itself, but a fit needs at least one later measurement.
  EXPECT_THAT(refusal("time,pH,S_ac,Remarks\n0,7,0.2,\n"),
              HasSubstr("every measurement is at the run's start"));
  // The columns are there and the time is valid, yet both cells are blank.
  EXPECT_THAT(refusal("time,pH,S_ac,Remarks\n1,,,\n"), HasSubstr("no measured value to fit"));
}

}  // namespace
}  // namespace adm1::studies

// The adm1 command as a user meets it: its output shapes, and one clear
// message with a non-zero exit for everything it cannot run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/formats/results_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/command.hpp"
#include "tests/support/plugins.hpp"

namespace adm1 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The fixture runs the real command as a child process and hands back its exit status, standard
// output and standard error, so the tests below judge nothing but what a user would see. A test
// writes its input files into dir_, calls adm1() one or more times and compares the texts or the
// files left behind. Files carry over between the calls of one test, which several tests need, and
// are gone before the next test starts.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name keeps
    // tests within one process apart. The name of a parameterised test holds a slash, as in
    // GivesOneClearMessageAndFails/0, so the path can be two levels deep and create_directories
    // has to make both.
    dir_ = fs::temp_directory_path() /
           ("adm1-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The directory handed over is the test's own, but the tests still pass full paths under dir_ in
  // their arguments. By the convention of the checks below, a status of -1 means that the command
  // crashed rather than exited.
  adm1::testing::CommandResult adm1(const std::vector<std::string>& args) {
    return adm1::testing::run_adm1(args, dir_);
  }
  // The stream is a temporary that is destroyed at the end of the statement, so the text is
  // flushed and the file closed before a command started on the next line reads it. An existing
  // file of that name is replaced.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  fs::path dir_;
};

// With no options the run takes its defaults, which is why the summary must end at 200 d. The
// names are looked for one by one, anywhere in the text, so the layout may change without touching
// this test. The solver counters are given with their leading space and trailing comma, so that
// they match only as part of a running list.
TEST_F(Cli, RunPrintsASummaryOfTheFinalEffluent) {
  const auto r = adm1({"run"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"pH",
                           "q_gas_norm",
                           "p_gas_h2",
                           "p_gas_ch4",
                           "p_gas_co2",
                           "methane fraction",
                           "S_va",
                           "S_bu",
                           "S_pro",
                           "S_ac",
                           "S_IC",
                           "S_IN",
                           "S_nh3",
                           "m3/d",
                           "bar",
                           "kg COD/m3",
                           "kmole nitrogen/m3",
                           " Jacobian evaluations, ",
                           " linear-solver setups, ",
                           " error-test failures, ",
                           " nonlinear-solver failures, "}) {
    EXPECT_THAT(r.out, HasSubstr(name));
  }
  EXPECT_THAT(r.out, HasSubstr("t = 200 d"));
}

TEST_F(Cli, JsonCarriesEveryEffluentElementByName) {
  // Two effluent widths are tried because the report has to follow the chosen model. The names of
  // both come from the same table, of which the narrower effluent is the leading part.
  for (const auto& [model, width] :
       {std::pair{"ode", model::kEffluentWidth}, std::pair{"dae-ph-h2", model::kEffluentWidthH2}}) {
    SCOPED_TRACE(model);
    const auto r = adm1({"run", "--model", model, "--days", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // ordered_json keeps the keys in the order of the text, where plain nlohmann::json would sort
    // them. The comparison with the list below therefore fixes the order of the report as well as
    // its contents.
    const auto j = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "days", "time", "effluent", "figures",
                                              "health", "stats", "units"}));
    EXPECT_EQ(j["model"], model);
    EXPECT_EQ(j["days"], 3.0);
    // This has to be an ASSERT: the loop below steps through kSignals with its own counter and
    // must not go on when the report has more elements than the model.
    ASSERT_EQ(j["effluent"].size(), width);
    std::size_t i = 0;
    for (const auto& item : j["effluent"].items()) {
      EXPECT_EQ(item.key(), model::effluent::kSignals[i++].name);
      EXPECT_TRUE(item.value().is_number());
    }
    std::vector<std::string> stats;
    for (const auto& item : j["stats"].items()) stats.push_back(item.key());
    EXPECT_EQ(stats, (std::vector<std::string>{"steps", "rhs_evals", "jac_evals", "lin_setups",
                                               "error_test_failures", "nonlinear_failures",
                                               "wall_seconds"}));
    EXPECT_GT(j["stats"]["steps"].get<long>(), 0);
    // Every setup factorises the Newton matrix; a Jacobian is evaluated at
    // some of them.
    EXPECT_GE(j["stats"]["lin_setups"].get<long>(), j["stats"]["jac_evals"].get<long>());
    // Zero is allowed for both failure counters, since a short smooth run may have neither kind,
    // whereas a run without a single step would be wrong.
    EXPECT_GE(j["stats"]["error_test_failures"].get<long>(), 0);
    EXPECT_GE(j["stats"]["nonlinear_failures"].get<long>(), 0);
  }
}

// Splits at each comma and knows nothing of quotes. Empty fields are kept, so positions stay in
// line with the header: "0,7.2," gives "0", "7.2" and "", and an empty line gives one empty field.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // The search is part of the loop condition, and start moves past the comma only after the field
  // before it has been stored. When no comma is left, start stands at the last field, which the
  // line after the loop adds.
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The lines of a results file below its "#" notes: the header, then the rows.
std::vector<std::string> table_lines(const fs::path& csv) {
  // A file that cannot be opened gives an empty list rather than an error, so a caller must check
  // for that before it takes the first line as the header.
  std::ifstream in(csv);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Notes are skipped only until the header has been stored. A "#" line further down is kept and
    // counted as a row, so a note written into the middle of the table would show up in the tests.
    if (lines.empty() && line.starts_with('#')) continue;
    lines.push_back(line);
  }
  return lines;
}

// Every number of the report has its unit at the same place under "units";
// a {"value", "unit"} pair has its unit there as a string, and the objects of
// an array carry their own.
void expect_units_for_every_number(const nlohmann::ordered_json& level,
                                   const nlohmann::ordered_json& units, const std::string& path) {
  // Walks the report and the units tree side by side, calling itself for nested objects. The path
  // grows on the way, so a failure reads like "no unit for /stats/steps". Texts and booleans fall
  // through every branch, because only numbers need a unit.
  for (const auto& item : level.items()) {
    const std::string at = path + "/" + item.key();
    const auto& value = item.value();
    // A missing entry becomes a null value, which then fails whichever check applies. Passed down
    // for a nested object, null is no object either, so each number below is reported by its own
    // path. The test with contains() must come first: operator[] on a constant object requires the
    // key to exist.
    const auto mirrored = units.is_object() && units.contains(item.key())
                              ? units[item.key()]
                              : nlohmann::ordered_json();
    if (value.is_number()) {
      EXPECT_TRUE(mirrored.is_string()) << "no unit for " << at;
    } else if (value.is_object() && value.contains("unit")) {
      // The pair is not entered, because its number would find no "value" key under the units. For
      // a figure such as HRT, the unit written beside the value must equal the string that stands
      // at units/figures/HRT.
      EXPECT_EQ(mirrored, value["unit"]) << at;
    } else if (value.is_object()) {
      expect_units_for_every_number(value, mirrored, at);
    } else if (value.is_array()) {
      // An array has no counterpart under "units" to compare with, so a bare number in it is an
      // error, and an object passes only if it brings its own "unit". An empty array passes, as do
      // plain texts.
      for (const auto& element : value) {
        EXPECT_TRUE(!element.is_number() && (!element.is_object() || element.contains("unit")))
            << "a number without its unit in " << at;
      }
    }
  }
}

TEST_F(Cli, JsonGivesTheUnitOfEveryNumber) {
  // The model with the wider effluent is used, so that the units of its additional elements are
  // covered too.
  const auto r = adm1({"run", "--model", "dae-ph-h2", "--days", "2", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::ordered_json::parse(r.out);
  ASSERT_TRUE(j.contains("units"));
  const auto& units = j["units"];
  EXPECT_EQ(units["days"], "d");
  for (std::size_t i = 0; i < model::kEffluentWidthH2; ++i) {
    const model::Signal& s = model::effluent::kSignals[i];
    EXPECT_EQ(units["effluent"][std::string(s.name)], s.unit) << s.name;
  }
  EXPECT_EQ(units["stats"]["wall_seconds"], "s");
  // A count has the unit "-" instead of none at all. That lets the walk below demand a string for
  // each number without a list of exceptions.
  EXPECT_EQ(units["stats"]["steps"], "-");
  nlohmann::ordered_json rest = j;
  // The units are taken out of the copy first, or the walk would look for units of the units. What
  // remains is checked whole, so a number added to the report without a unit fails here even if
  // nobody extends this test.
  rest.erase("units");
  expect_units_for_every_number(rest, units, "");
}

// Times are written as the decimal grid reads: 0.9, not 0.8999999999999999.
TEST_F(Cli, OutputHasOneRowPerIntervalIncludingBothEnds) {
  const fs::path csv = dir_ / "out.csv";
  // The interval is chosen for its rounding: three times 0.3 in double arithmetic is
  // 0.8999999999999999. With 1.5 / 0.3 = 5 intervals and the start included, six rows are due.
  const auto r = adm1({"run", "--days", "1.5", "--every", "0.3", "--output", csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = table_lines(csv);
  ASSERT_FALSE(lines.empty());
  std::string expected = "time";
  for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
    expected += ",";
    expected += model::effluent::kSignals[i].name;
  }
  EXPECT_EQ(lines.front(), expected);
  std::vector<std::string> times;
  // The times are compared as text, not as numbers, since a number read back would hide the very
  // digits in question. Counting starts at 1 to pass over the header.
  for (std::size_t i = 1; i < lines.size(); ++i)
    times.push_back(lines[i].substr(0, lines[i].find(',')));
  EXPECT_EQ(times, (std::vector<std::string>{"0", "0.3", "0.6", "0.9", "1.2", "1.5"}));
}

// A results file says which run it holds, and with --units-row the unit of
// every column, states included, from the layout's tables.
TEST_F(Cli, OutputNamesItsRunAndCanCarryItsUnits) {
  // The model is set in the scenario file and not on the command line, so the first note has to
  // report the model that was really run.
  write("s.toml", "[run]\nmodel = \"dae-ph\"\n");
  const fs::path csv = dir_ / "out.csv";
  const auto r = adm1({"run", "--scenario", (dir_ / "s.toml").string(), "--days", "1", "--states",
                       "--units-row", "--output", csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Read directly and not through table_lines(), which would drop the two notes that are checked
  // here.
  std::ifstream in(csv);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6U);  // two notes, header, units, t = 0 and 1
  EXPECT_EQ(lines[0], "# model: dae-ph");
  EXPECT_EQ(lines[1], "# scenario: " + (dir_ / "s.toml").string());
  const auto header = split(lines[2]);
  const auto units = split(lines[3]);
  ASSERT_EQ(units.size(), header.size());
  EXPECT_EQ(units.front(), "d");
  for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
    // The columns are the time, then the effluent, then the states. That is why the effluent units
    // start at 1 and the units of the states at 1 + kEffluentWidth.
    EXPECT_EQ(units[1 + i], model::effluent::kSignals[i].unit) << header[1 + i];
  }
  for (std::size_t i = 0; i < model::state::kCount; ++i) {
    EXPECT_EQ(units[1 + model::kEffluentWidth + i], model::state::kSignals[i].unit)
        << header[1 + model::kEffluentWidth + i];
  }

  // The second run writes to the same path, so it also has to replace the longer file of the
  // first. Three lines remain: the header and the rows at 0 and 1 d.
  const auto plain = adm1({"run", "--days", "1", "--output", csv.string()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(table_lines(csv).size(), 3U) << "no units row unless asked for";
  EXPECT_THAT(table_lines(csv)[1], ::testing::StartsWith("0,"));
}

// The states go beside the effluent they were computed from: the effluent's
// liquid elements are the raw states of the same sample.
TEST_F(Cli, StatesInTheOutputBelongToTheirSample) {
  const fs::path csv = dir_ / "states.csv";
  const auto r = adm1({"run", "--days", "3", "--states", "--output", csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = table_lines(csv);
  ASSERT_FALSE(lines.empty());
  const auto header = split(lines.front());
  ASSERT_EQ(header.size(), 1 + model::kEffluentWidth + model::state::kCount);
  // Finds a column by its name. A name that is not in the header gives header.size(), one past the
  // end of each row, so only names known to be written may be asked for.
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  std::size_t rows = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto row = split(lines[i]);
    ASSERT_EQ(row.size(), header.size());
    for (const char* name : {"S_ac", "S_IC", "X_ac", "S_an"}) {
      // The cells are compared as text, so the two columns must agree to the last digit written.
      // An effluent taken from one step and states from another would differ here, however close
      // in time.
      EXPECT_EQ(row[column(name)], row[column(std::string("state.") + name)]) << name;
    }
    ++rows;
  }
  // Three days at the default interval of one day give the rows 0, 1, 2 and 3. The count also
  // proves that the loop above had rows to look at.
  EXPECT_EQ(rows, 4U);
}

// The plant figures of every row come from that row's effluent; the JSON
// gives each with its unit, and a health verdict.
TEST_F(Cli, FiguresGoBesideTheirSampleAndIntoTheJson) {
  const fs::path csv = dir_ / "figures.csv";
  // The options are combined on purpose: the table goes to the file while standard output carries
  // the JSON alone, which the parse further down depends on.
  const auto r = adm1({"run", "--days", "3", "--figures", "--json", "--output", csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = table_lines(csv);
  ASSERT_FALSE(lines.empty());
  const auto header = split(lines.front());
  ASSERT_EQ(header.size(), 1 + model::kEffluentWidth + model::figure::kCount);
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    EXPECT_EQ(header[1 + model::kEffluentWidth + i], model::figure::kSignals[i].name);
  }
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  std::size_t rows = 0;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const auto row = split(lines[l]);
    ASSERT_EQ(row.size(), header.size());
    const auto value = [&](const std::string& name) { return std::stod(row[column(name)]); };
    EXPECT_EQ(value("HRT"), 20.0);
    // The sum is formed here from values that were written as decimals and read back, and may be
    // added in another order than in the program. The last bits can differ, hence a tolerance,
    // while HRT is compared exactly.
    EXPECT_NEAR(value("VFA_total"), value("S_va") + value("S_bu") + value("S_pro") + value("S_ac"),
                1e-12);
    ++rows;
  }
  EXPECT_EQ(rows, 4U);

  const auto j = nlohmann::ordered_json::parse(r.out);
  // The size is asserted first because the loop takes the descriptions from kSignals by a running
  // index and relies on both being in the same order.
  ASSERT_EQ(j["figures"].size(), model::figure::kCount);
  std::size_t i = 0;
  for (const auto& item : j["figures"].items()) {
    const auto& d = model::figure::kSignals[i++];
    EXPECT_EQ(item.key(), d.name);
    EXPECT_TRUE(item.value()["value"].is_number());
    EXPECT_EQ(item.value()["unit"], d.unit);
  }
  EXPECT_EQ(j["figures"]["HRT"]["value"], 20.0);
  EXPECT_TRUE(j["health"]["flags"].is_array());
}

// Figure names stand beside the effluent names in a results file.
TEST(FigureNames, DifferFromEveryEffluentName) {
  // Columns are found by name and the first match wins, as in the lookups above. A figure that
  // shared its name with an effluent element would be hidden behind it. No command is run, so this
  // test needs no fixture.
  for (const auto& d : model::figure::kSignals) {
    for (const auto& signal : model::effluent::kSignals) EXPECT_NE(d.name, signal.name);
  }
}

// `--plot` without `--output` draws from the samples it keeps in memory: the
// very page that its results file would give.
TEST_F(Cli, PlotDrawsThePageInOneGo) {
  const fs::path png = dir_ / "page.png";
  const auto r = adm1({"run", "--days", "3", "--plot", png.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string picture = adm1::testing::slurp(png);
  // A PNG file begins with a signature of eight bytes, of which the second to fourth spell "PNG".
  // The length is checked first, so that an empty or missing picture fails here instead of making
  // substr throw.
  ASSERT_GT(picture.size(), 8U);
  EXPECT_EQ(picture.substr(1, 3), "PNG");

  // The same run is drawn in three ways: from memory, from a run that also writes its results, and
  // from that results file alone. SVG is used because it is text whose bytes can be compared. They
  // can be equal only if the file keeps the numbers precisely enough and nothing such as a file
  // name or the time of drawing gets into the picture.
  const fs::path alone = dir_ / "alone.svg";
  const fs::path beside = dir_ / "beside.svg";
  const fs::path from_file = dir_ / "from_file.svg";
  const fs::path results = dir_ / "r.csv";
  ASSERT_EQ(adm1({"run", "--days", "3", "--plot", alone.string()}).status, 0);
  ASSERT_EQ(
      adm1({"run", "--days", "3", "--plot", beside.string(), "--output", results.string()}).status,
      0);
  ASSERT_EQ(adm1({"plot", results.string(), "-o", from_file.string()}).status, 0);
  const std::string drawn = adm1::testing::slurp(alone);
  EXPECT_THAT(drawn, HasSubstr("<svg"));
  EXPECT_EQ(drawn, adm1::testing::slurp(beside));
  EXPECT_EQ(drawn, adm1::testing::slurp(from_file));
}

// Two formulations overlaid, one variable only the pH-and-hydrogen digester
// has: the picture is drawn and the left-out curve named.
TEST_F(Cli, PlotOverlaysRunsAndSaysWhatItLeavesOut) {
  const std::string ode = (dir_ / "ode.csv").string();
  const std::string h2 = (dir_ / "h2.csv").string();
  ASSERT_EQ(adm1({"run", "--days", "2", "--output", ode}).status, 0);
  ASSERT_EQ(
      adm1({"run", "--days", "2", "--model", "dae-ph-h2", "--units-row", "--output", h2}).status,
      0);
  const fs::path png = dir_ / "both.png";
  // The labels are matched to the results files by position. One of the files was written with a
  // units row, so the plot command must also cope with that row between header and data.
  const auto r = adm1({"plot", ode, h2, "-o", png.string(), "--vars", "pH,S_h2_in", "--panel",
                       "hydrogen", "--from", "1", "--label", "ode", "--label", "h2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole of standard error is compared, so any further warning, for instance about the units
  // row or the label count, would fail the test as well.
  EXPECT_EQ(r.err,
            "adm1 plot: warning: " + ode + " has no column `S_h2_in`; its curve is left out\n");
  EXPECT_EQ(adm1::testing::slurp(png).substr(1, 3), "PNG");

  // A label count that does not fit the files is refused as wrong usage with status 2, unlike the
  // missing column above, which only costs one curve.
  const auto bad = adm1({"plot", ode, h2, "-o", png.string(), "--label", "one"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("--label: 1 labels for 2 results files; give one per file"));
}

// Measured points over a run: a spreadsheet's dates and headers, mapped on
// the command line; a data file that cannot be read is bad input.
TEST_F(Cli, PlotDrawsMeasuredDataOverTheRun) {
  const std::string results = (dir_ / "r.csv").string();
  ASSERT_EQ(adm1({"run", "--days", "3", "--output", results}).status, 0);
  // The file is one a spreadsheet set to German might save: semicolons between the fields, decimal
  // commas, so that "7,3" is 7.3, and dates with the day first, two days apart. The date column
  // needs no mapping. Each line ends in a remark, which is empty in the first row.
  write("plant.csv",
        "Datum;pH;Biogas [Nm3/d];Remark\n01.03.2024;7,3;2500;\n03.03.2024;7,25;2600;new pump\n");
  const fs::path png = dir_ / "fit.png";
  // The first mapping gives the biogas header a name the program knows. The second has nothing
  // after the equals sign, which sets the remarks aside instead of treating them as an unknown
  // variable.
  const auto r =
      adm1({"plot", results, "-o", png.string(), "--data", (dir_ / "plant.csv").string(),
            "--data-column", "Biogas [Nm3/d]=q_biogas_dry_normal", "--data-column", "Remark="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(adm1::testing::slurp(png).substr(1, 3), "PNG");

  // Without the mappings the same file is refused, and the message leads to the header cell by
  // file, line and column, with columns counted from 1.
  const auto unknown =
      adm1({"plot", results, "-o", png.string(), "--data", (dir_ / "plant.csv").string()});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("plant.csv:1: column 3: unknown name 'Biogas [Nm3/d]'"));
  // "Remark" without an equals sign is not a short form of "Remark=". It is refused, so that a
  // forgotten name cannot silently drop a column.
  const auto no_equals = adm1({"plot", results, "-o", png.string(), "--data",
                               (dir_ / "plant.csv").string(), "--data-column", "Remark"});
  EXPECT_EQ(no_equals.status, 2);
  EXPECT_THAT(no_equals.err, HasSubstr("--data-column 'Remark': give HEADER=NAME"));
}

// An influent in other units runs as the same influent in the model's.
TEST_F(Cli, AnInfluentsUnitsRowIsConvertedBeforeTheRun) {
  // Both files describe one influent: 7.5 m3/h times 24 is 180 m3/d, 5000 g/m3 is 5 kg/m3, and 2
  // mmol/L is 0.002 kmole/m3. The second also uses semicolons and decimal commas, so reading and
  // conversion are tested together.
  write("model_units.csv", "time,Q_D,X_ch,S_IN\n0,180,5,0.002\n");
  write("plant_units.csv", "time;Q_D;X_ch;S_IN\nh;m3/h;g/m3;mmol/L\n0;7,5;5000;2\n");
  write("a.toml", "[influent]\nfile = \"model_units.csv\"\n");
  write("b.toml", "[influent]\nfile = \"plant_units.csv\"\n");
  const auto rows = [&](const std::string& scenario) {
    const fs::path out = dir_ / (scenario + ".csv");
    const auto r = adm1({"run", "--scenario", (dir_ / (scenario + ".toml")).string(), "--days", "2",
                         "--output", out.string()});
    // EXPECT is used because an ASSERT returns without a value and would not compile in a lambda
    // that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = adm1::testing::slurp(out);
    // Cutting at the header removes the notes, which differ by a.toml and b.toml. If there is no
    // header, find() gives npos and substr() throws, so a missing or empty result cannot pass as
    // equal to another one.
    return text.substr(text.find("\ntime,"));  // the notes name the scenario
  };
  EXPECT_EQ(rows("a"), rows("b"));
}

// One command line that must be refused. The message is a part of the expected text, kept short
// where only the option or file to be named matters.
struct BadRun {
  std::vector<std::string> args;
  std::string message;  // what the one message must name
};

// Joins the working directory and adm1() of the fixture with a parameter, so each entry in the
// lists below runs as a test of its own in its own directory.
class CliBadRun : public Cli, public ::testing::WithParamInterface<BadRun> {};

// Both checks of the status are needed, since a crash is reported as -1 and would satisfy the
// first alone. Standard output must stay empty, so that a script reading it never takes an error
// text or half a summary for a result.
TEST_P(CliBadRun, GivesOneClearMessageAndFails) {
  const auto r = adm1(GetParam().args);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1) << "the command crashed";
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  EXPECT_THAT(r.out, IsEmpty());
}

// Each entry covers one reason for refusal. "nan" stands beside "-1" because a comparison such as
// days <= 0 is false for it and would let it through. A negative number has to be read as the
// value of its option, not as another option. The options --states, --figures and --units-row
// shape the results file, so without --output they are refused. The last entry has no arguments at
// all.
INSTANTIATE_TEST_SUITE_P(
    Options, CliBadRun,
    ::testing::Values(BadRun{{"run", "--days", "-1"}, "--days must be"},
                      BadRun{{"run", "--days", "nan"}, "--days must be"},
                      BadRun{{"run", "--days", "ten"}, "--days"},
                      BadRun{{"run", "--every", "0"}, "--every must be"},
                      BadRun{{"run", "--every", "-0.5"}, "--every must be"},
                      BadRun{{"run", "--rtol", "-1e-6"}, "--rtol must be"},
                      BadRun{{"run", "--atol", "-1e-8"}, "--atol must be"},
                      BadRun{{"run", "--max-step", "-1"}, "--max-step must be"},
                      BadRun{{"run", "--max-steps", "0"}, "--max-steps must be a whole number"},
                      BadRun{{"run", "--max-steps", "2.5"}, "--max-steps"},
                      BadRun{{"run", "--model", "pde"}, "unknown model 'pde'"},
                      BadRun{{"run", "--states"}, "--output"},
                      BadRun{{"run", "--figures"}, "--output"},
                      BadRun{{"run", "--plot", "page.gif"}, "page.gif"},
                      BadRun{{"run", "--scenario", "/nonexistent/s.toml"}, "/nonexistent/s.toml"},
                      BadRun{{"run", "--plugin-dir", "/nonexistent"}, "digester_ode"},
                      BadRun{{"run", "--output", "/nonexistent/dir/out.csv"}, "out.csv"},
                      BadRun{{"run", "--save-state", "/nonexistent/dir/s.toml"}, "s.toml"},
                      BadRun{{"run", "--continue", "/nonexistent/r.csv"}, "/nonexistent/r.csv"},
                      BadRun{{"run", "--no-such-option"}, "--no-such-option"},
                      BadRun{{"run", "--units-row"}, "--output"},
                      BadRun{{"blocks", "--plugin-dir", "/nonexistent"}, "/nonexistent"},
                      BadRun{{"steady", "--model", "pde"}, "unknown model 'pde'"},
                      BadRun{{"steady", "--tolerance", "0"}, "--tolerance must be"},
                      BadRun{{"steady", "--scenario", "/nonexistent/s.toml"},
                             "/nonexistent/s.toml"},
                      BadRun{{"steady", "--save-state", "/nonexistent/dir/s.toml"}, "s.toml"},
                      BadRun{{}, "adm1: give a command: run, steady, blocks, scenario, plot"}));

// A slip of the keyboard gets the name meant and where to look.
INSTANTIATE_TEST_SUITE_P(
    Names, CliBadRun,
    ::testing::Values(
        BadRun{{"bogus"},
               "adm1: unknown command 'bogus'\ncommands: run, steady, blocks, scenario, plot"},
        BadRun{{"rn"}, "adm1: unknown command 'rn'; did you mean 'run'?\ncommands: run, "},
        BadRun{{"run", "--day", "5"},
               "adm1 run: unknown option '--day'; did you mean '--days'?\n'adm1 run --help' "
               "lists the options"},
        BadRun{{"run", "--days=5", "--modle=ode"},
               "unknown option '--modle'; did you mean '--model'?"},
        BadRun{{"scenario", "--octav"}, "adm1 scenario: unknown option '--octav'; did you mean"},
        BadRun{{"plot", "a.csv", "-o", "a.png", "--lable", "x"}, "did you mean '--label'?"},
        BadRun{{"run", "--zzz"}, "adm1 run: unknown option '--zzz'\n"}));

TEST_F(Cli, VersionAndOctaveIndicesAsOctaveCounts) {
  const auto version = adm1({"--version"});
  EXPECT_EQ(version.status, 0);
  // MatchesRegex has to match the whole text, so nothing may stand before or after the one line
  // with the version.
  EXPECT_THAT(version.out, ::testing::MatchesRegex("adm1 [0-9]+\\.[0-9]+\\.[0-9]+\n"));

  // Octave counts from 1, while the arrays in this program start at 0, so each printed position is
  // one higher than the index in the code. The first parameter must therefore show 1, both in the
  // comment and in the index table, and the last shows 100, directly before the closing bracket.
  const auto octave = adm1({"scenario", "--octave"});
  ASSERT_EQ(octave.status, 0) << octave.err;
  // The comment beside a value gives the position Octave indexes it by.
  EXPECT_THAT(octave.out, HasSubstr("\n  0.1  % 1 f_sI_xc [-]\n"));
  EXPECT_THAT(octave.out, HasSubstr("% 100 k_P [m3/(d·bar)]\n];\n"));
  EXPECT_THAT(octave.out, HasSubstr("\nscenario.index.parameters.f_sI_xc = 1;\n"));
  EXPECT_THAT(octave.out, HasSubstr("\nscenario.units.volumes = {'m3', 'm3'}';\n"));
}

// Physically impossible inputs stop the run before it starts, with every
// finding on standard error; warnings let it go on unless --strict.
TEST_F(Cli, PhysicalChecksStopImpossibleRunsAndWarnOfSuspectOnes) {
  write("in.csv", "time,Q_D\n0,170\n1,-170\n");
  write("bad.toml",
        "[parameters]\nk_m_ac = -8\nT_op = 55\n[influent]\nfile = \"in.csv\"\n"
        "[initial_state]\nS_IN = -0.1\n");
  const auto bad = adm1({"run", "--scenario", (dir_ / "bad.toml").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.out, IsEmpty());
  for (const char* message :
       {"bad.toml:2: [parameters] k_m_ac = -8 1/d: a rate constant cannot be negative",
        "bad.toml:3: [parameters] T_op = 55 K", "55 looks like degrees Celsius: 328.15 K",
        "in.csv:3: Q_D = -170 m3/d: a flow cannot be negative",
        "bad.toml:7: [initial_state] S_IN = -0.1", "nothing was run"}) {
    EXPECT_THAT(bad.err, HasSubstr(message));
  }

  write("warn.toml", "[parameters]\nf_ch_xc = 0.5\n[influent]\nT_D = 55\n");
  const std::string warn = (dir_ / "warn.toml").string();
  const auto goes_on = adm1({"run", "--days", "1", "--scenario", warn});
  EXPECT_EQ(goes_on.status, 0) << goes_on.err;
  EXPECT_THAT(goes_on.err, HasSubstr("warning: " + warn + ":2: [parameters] f_sI_xc + f_xI_xc"));
  EXPECT_THAT(goes_on.err, HasSubstr("the model works at T_op"));
  EXPECT_THAT(goes_on.out, HasSubstr("health over the run:"));
  // The same file with --strict now ends with status 2 and prints no summary, so only the option
  // decides between a warning and a refusal.
  const auto strict = adm1({"run", "--days", "1", "--strict", "--scenario", warn});
  EXPECT_EQ(strict.status, 2);
  EXPECT_THAT(strict.out, IsEmpty());
  EXPECT_THAT(strict.err, HasSubstr("--strict makes the warnings errors"));
}

// A scenario file's run settings are checked like the options, and the
// message says where the value came from.
TEST_F(Cli, NamesTheScenarioFileOfABadRunSetting) {
  write("s.toml", "[run]\nevery = -1\n");
  const auto r = adm1({"run", "--scenario", (dir_ / "s.toml").string()});
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("every"));
  EXPECT_THAT(r.err, HasSubstr("s.toml"));
}

// A plug-in found under a block's name that is another block is refused by
// name.
// A start state off its charge balance runs, with a warning that names both
// pH values and the way out; ion_equilibrium = true takes it.
TEST_F(Cli, WarnsOfAStartStateOffItsChargeBalance) {
  // Only two ion states are changed and the rest keep their defaults, which is enough to upset the
  // balance. The run still succeeds, so the warning must go to standard error.
  write("off.toml", "[initial_state]\nS_hco3 = 0.14\nS_nh3 = 0.0041\n");
  const auto off = adm1({"run", "--scenario", (dir_ / "off.toml").string(), "--days", "1"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_THAT(off.err, HasSubstr("adm1 run: warning: the start state's ion states are off"));
  EXPECT_THAT(off.err, HasSubstr("7.54 at the acid-base equilibrium"));

  // The same two values with ion_equilibrium switched on must give no warning at all. The default
  // scenario is run as well, to show that the warning does not appear for a start state that is in
  // balance.
  write("on.toml", "[initial_state]\nS_hco3 = 0.14\nS_nh3 = 0.0041\nion_equilibrium = true\n");
  const auto on = adm1({"run", "--scenario", (dir_ / "on.toml").string(), "--days", "1"});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_THAT(on.err, IsEmpty());
  EXPECT_THAT(adm1({"run", "--days", "1"}).err, IsEmpty());
}

// The copied library carries the file name of the digester but contains the acid-base solver. A
// loader that went by the file name alone would run the wrong block, so the message has to give
// the name that the library itself reports.
TEST_F(Cli, RefusesAPluginThatIsAnotherBlock) {
  fs::copy_file(adm1::testing::plugin_dir() / "libacid_base_solver.so",
                dir_ / "libdigester_ode.so");
  const auto r = adm1({"run", "--plugin-dir", dir_.string()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1) << "the command crashed";
  EXPECT_THAT(r.err, HasSubstr("acid_base_solver"));
  EXPECT_THAT(r.out, IsEmpty());
}

// A digester that needs a longer parameter vector than the scenario has is
// stopped before its first callback, with the block, the parameter and both
// counts named, never left to read past the array.
TEST_F(Cli, RefusesAParameterVectorShorterThanTheBlockNeeds) {
  // The fixture directory holds a digester that asks for 101 parameters, one more than the 100 of
  // the scenario. A difference of one is the hardest to notice, because reading a single element
  // too far often goes by without a crash.
  const auto r = adm1({"run", "--plugin-dir", ADM1_APP_FIXTURE_DIR});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1) << "the command crashed";
  EXPECT_THAT(r.err, HasSubstr("digester_ode"));
  EXPECT_THAT(r.err, HasSubstr("parameter vector"));
  EXPECT_THAT(r.err, HasSubstr("100"));
  EXPECT_THAT(r.err, HasSubstr("101"));
  EXPECT_THAT(r.out, IsEmpty());
}

// An influent the integrator cannot follow ends the run midway: the time and
// the reason are printed, and every row up to then stays in the file.
TEST_F(Cli, KeepsTheRowsOfARunThatFailsMidway) {
  // The flow is level up to 2 d and then climbs towards 1e300, so the run is sound for its first
  // part and must fail soon after. With a row each 0.5 d, the times 0, 0.5, 1, 1.5 and 2 are
  // certain to be reached.
  write("flood.csv", "time,Q_D\n0,170\n2,170\n2.5,1e300\n");
  write("s.toml", "[influent]\nfile = \"flood.csv\"\n");
  const fs::path csv = dir_ / "out.csv";
  const auto r = adm1({"run", "--scenario", (dir_ / "s.toml").string(), "--days", "5", "--every",
                       "0.5", "--output", csv.string()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1) << "the command crashed";
  EXPECT_THAT(r.err, HasSubstr("stopped at t = "));
  EXPECT_THAT(r.out, IsEmpty());
  const std::vector<std::string> lines = table_lines(csv);
  std::vector<double> times;
  // Each line is converted whole: stod stops at the first comma, which leaves the time.
  for (std::size_t i = 1; i < lines.size(); ++i) times.push_back(std::stod(lines[i]));
  // At least five rows are asked for, not exactly five, as it is not fixed how far past 2 d the
  // integrator gets. The check also guards the access to the fifth time below.
  ASSERT_GE(times.size(), 5U);
  EXPECT_EQ(times[4], 2.0);
}

// The step limit is the user's: reached, the message says which stop the run
// was heading for and how to raise the limit; counted from the last stop, a
// breakpoint of the influent starts the count afresh.
TEST_F(Cli, TheStepLimitIsASettingAndItsMessageSaysHowToRaiseIt) {
  // The influent has a breakpoint at 0.5 d, ahead of the first output at 1 d, so three steps run
  // out on the way to the breakpoint, and the message must name that and not the output time.
  write("in.csv", "time,Q_D\n0,170\n0.5,170\n0.6,200\n");
  write("s.toml", "[influent]\nfile = \"in.csv\"\n[run]\nmax_steps = 3\n");
  const auto by_file = adm1({"run", "--scenario", (dir_ / "s.toml").string(), "--days", "2"});
  EXPECT_EQ(by_file.status, 1);
  EXPECT_THAT(by_file.err, HasSubstr("more than 3 integrator steps from t = 0 d without reaching "
                                     "the influent breakpoint at 0.5 d"));
  EXPECT_THAT(by_file.err,
              HasSubstr("--max-steps N (or max_steps in the scenario's [run]) raises the limit"));

  // Here the influent is the constant default, so the first stop is the output time at 1 d. The
  // limit comes from the command line this time.
  const auto by_option = adm1({"run", "--days", "2", "--max-steps", "4"});
  EXPECT_EQ(by_option.status, 1);
  EXPECT_THAT(by_option.err, HasSubstr("more than 4 integrator steps from t = 0 d without "
                                       "reaching the output time 1 d"));

  // The scenario still says 3, so this run can succeed only if the option takes precedence over
  // the file.
  const auto raised = adm1(
      {"run", "--scenario", (dir_ / "s.toml").string(), "--days", "2", "--max-steps", "100000"});
  EXPECT_EQ(raised.status, 0) << raised.err;
}

// A run that fails saves no state and leaves an existing file whole.
TEST_F(Cli, SavesNoStateFromARunThatFails) {
  write("flood.csv", "time,Q_D\n0,170\n2,170\n2.5,1e300\n");
  write("s.toml", "[influent]\nfile = \"flood.csv\"\n");
  // The file at the target path has contents no run would write, so even a partial overwrite shows
  // when it is read back.
  write("state.toml", "# mine\n");
  const auto r = adm1({"run", "--scenario", (dir_ / "s.toml").string(), "--days", "5",
                       "--save-state", (dir_ / "state.toml").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("no state saved"));
  EXPECT_EQ(adm1::testing::slurp(dir_ / "state.toml"), "# mine\n");
}

// --save-state writes the final state at full precision beside the rest of
// the scenario; --continue starts from the last row of a results file: the
// continued run's first sample is the first run's last, digit for digit.
TEST_F(Cli, SavedStateAndContinuedRunStartWhereTheRunEnded) {
  const fs::path first = dir_ / "first.csv";
  const fs::path state = dir_ / "state.toml";
  // The interval and the flow differ from the usual ones, so that the checks below can tell
  // settings carried into the saved file from defaults filled in by the reader.
  write("s.toml", "[run]\nevery = 0.25\n[influent]\nQ_D = 150\n");
  const auto a = adm1({"run", "--scenario", (dir_ / "s.toml").string(), "--days", "2", "--states",
                       "--output", first.string(), "--save-state", state.string()});
  ASSERT_EQ(a.status, 0) << a.err;
  // The last row is the reference for everything that follows: the saved scenario and the
  // continued run are both compared with it.
  const formats::ResultsTable rows = formats::read_results_csv(first);
  const std::size_t last = rows.rows() - 1;
  const scenarios::Scenario saved =
      formats::read_scenario_file(state, scenarios::default_scenario());
  // The states are compared with exact equality between two files in different formats. Both must
  // therefore write enough digits for a double to come back unchanged.
  for (std::size_t i = 0; i < model::state::kCount; ++i) {
    const std::string name = "state." + std::string(model::state::kSignals[i].name);
    EXPECT_EQ(saved.initial_state[i], rows.value(last, *rows.column(name))) << name;
  }
  // The hydrogen ion is not among the states in this model's state columns. The saved start value
  // is compared with the effluent column of the same name instead.
  EXPECT_EQ(saved.acid_base_start[model::acid_base::S_H_ion],
            rows.value(last, *rows.column("S_H_ion")));
  EXPECT_EQ(saved.influent[model::influent::Q_D], 150.0);
  EXPECT_EQ(saved.run.every, 0.25);
  // The duration stays at 2 d while the start moves to 2 d, so days is a length and not an end
  // time. Running the saved file would go on from where this run stopped.
  EXPECT_EQ(saved.run.days, 2.0);
  EXPECT_EQ(saved.run.start, 2.0);  // where the run ended

  const fs::path next = dir_ / "next.csv";
  // The original scenario is passed, not the saved one, so the state and the start time can come
  // only from the results file.
  const auto b = adm1({"run", "--scenario", (dir_ / "s.toml").string(), "--continue",
                       first.string(), "--days", "1", "--output", next.string()});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_THAT(b.err, IsEmpty());
  const formats::ResultsTable more = formats::read_results_csv(next);
  // One day at 0.25 d gives four intervals and five rows, from 2 to 3 d. The time goes on counting
  // from the first run and does not begin again at 0.
  ASSERT_EQ(more.rows(), 5U);
  EXPECT_EQ(more.value(0, 0), 2.0);
  EXPECT_EQ(more.value(4, 0), 3.0);
  // This run was written without --states, so its columns are the time and the effluent. They are
  // also the leading columns of the first file, which is why one index serves both tables.
  for (std::size_t c = 0; c < more.columns.size(); ++c) {
    EXPECT_EQ(more.value(0, c), rows.value(last, c)) << more.columns[c];
  }

  // The same lack of state columns makes next.csv unfit to continue from. The message has to name
  // the first missing column and the option that would have written it.
  const auto c = adm1({"run", "--continue", next.string()});
  EXPECT_EQ(c.status, 2);
  EXPECT_THAT(c.err, HasSubstr("no column state.S_su"));
  EXPECT_THAT(c.err, HasSubstr("--states"));
}

// `adm1 steady` prints the effluent as `run` does, the residual reached and
// the stability; its JSON carries the same effluent and units for all.
TEST_F(Cli, SteadyPrintsTheEffluentResidualAndStability) {
  // The default model is checked through the printed text and another one through the JSON, so the
  // two calls cover both the output forms and two formulations.
  const auto r = adm1({"steady"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("digester_ode (ode), steady state under the constant influent"));
  EXPECT_THAT(r.out, HasSubstr("q_gas_norm"));
  EXPECT_THAT(r.out, HasSubstr("health: ok"));
  EXPECT_THAT(r.out, HasSubstr("steady state: scaled residual"));
  EXPECT_THAT(r.out,
              HasSubstr("stable (largest real part of the Jacobian's eigenvalues -0.05 1/d)"));

  const auto j = adm1({"steady", "--model", "dae-ph-h2", "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  const auto report = nlohmann::ordered_json::parse(j.out);
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "t", "steady", "effluent", "figures", "health",
                                            "stats", "units"}));
  EXPECT_EQ(report["model"], "dae-ph-h2");
  EXPECT_TRUE(report["steady"]["found"].get<bool>());
  EXPECT_TRUE(report["steady"]["stable"].get<bool>());
  // The residual is compared with the tolerance given in the same report, so the test still holds
  // if the default tolerance is changed.
  EXPECT_LE(report["steady"]["residual"].get<double>(),
            report["steady"]["tolerance"].get<double>());
  EXPECT_EQ(report["effluent"].size(), model::kEffluentWidthH2);
  EXPECT_EQ(report["units"]["steady"]["max_real_eigenvalue"], "1/d");
  EXPECT_EQ(report["units"]["effluent"]["S_ac"], "kg COD/m3");
}

// The saved steady state is a start state that stays put: a run from it ends
// where it began.
TEST_F(Cli, SteadySavesAStateThatARunKeeps) {
  const fs::path state = dir_ / "steady.toml";
  const auto s = adm1({"steady", "--json", "--save-state", state.string()});
  ASSERT_EQ(s.status, 0) << s.err;
  const auto steady = nlohmann::ordered_json::parse(s.out);
  // The saved file is used as a complete scenario. Standard error must be empty, which means that
  // the saved ion states also pass the check of the charge balance.
  const auto r = adm1({"run", "--scenario", state.string(), "--days", "30", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, IsEmpty());
  const auto run = nlohmann::ordered_json::parse(r.out);
  for (const char* name : {"pH", "S_ac", "X_ac", "q_gas_norm", "S_IC"}) {
    const double expected = steady["effluent"][name].get<double>();
    // The bound is relative, one part in 1e8 of each value, because the quantities differ widely
    // in size. Exact equality would ask too much, as the integrator still takes steps over the 30
    // days.
    EXPECT_NEAR(run["effluent"][name].get<double>(), expected, 1e-8 * std::abs(expected)) << name;
  }
}

// Without a steady state to find, or with a dynamic influent, one message
// and a non-zero exit.
TEST_F(Cli, SteadySaysWhenItCannot) {
  write("state.toml", "# mine\n");
  // The tolerance is above zero and so passes the check of the option, but it lies far below what
  // rounding in double arithmetic allows. The search really starts and has to give up, hence
  // status 1, where refused input gives 2.
  const auto none =
      adm1({"steady", "--tolerance", "1e-30", "--save-state", (dir_ / "state.toml").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("adm1 steady: no steady state found"));
  EXPECT_THAT(none.err, HasSubstr("adm1 steady: no state saved; '" +
                                  (dir_ / "state.toml").string() + "' was left as it was"));
  EXPECT_THAT(none.out, IsEmpty());
  EXPECT_EQ(adm1::testing::slurp(dir_ / "state.toml"), "# mine\n");

  write("year.csv", "time,Q_D\n0,170\n10,200\n");
  write("s.toml", "[influent]\nfile = \"year.csv\"\n");
  // The flow changes from 170 to 200 between the two rows, so there is no single influent to be
  // steady under. This is found in the input, before any search.
  const auto dynamic = adm1({"steady", "--scenario", (dir_ / "s.toml").string()});
  EXPECT_EQ(dynamic.status, 2);
  EXPECT_THAT(dynamic.err, HasSubstr("needs a constant influent"));

  // The physical checks of a run apply: a warning, which --strict refuses.
  write("off.toml", "[initial_state]\nS_hco3 = 0.14\n");
  // Without --strict the same scenario would only be warned about. The warning must still be
  // printed before the refusal, or the user would not learn what to correct.
  const auto off = adm1({"steady", "--scenario", (dir_ / "off.toml").string(), "--strict"});
  EXPECT_EQ(off.status, 2);
  EXPECT_THAT(off.err, HasSubstr("adm1 steady: warning: the start state's ion states are off"));
  EXPECT_THAT(off.err, HasSubstr("--strict makes the warnings errors"));
  EXPECT_THAT(off.out, IsEmpty());
}

// No directory is given, so the command has to find the plug-ins by itself. The names are looked
// for anywhere in the text, which leaves the order and layout of the list free.
TEST_F(Cli, BlocksListsTheFivePlugins) {
  const auto r = adm1({"blocks"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"digester_ode", "digester_dae_ph", "digester_dae_ph_h2",
                           "acid_base_solver", "hydrogen_solver"}) {
    EXPECT_THAT(r.out, HasSubstr(name));
  }
}

}  // namespace
}  // namespace adm1

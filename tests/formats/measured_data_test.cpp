/*
 * Feeds CSV texts, a file on disk and columns in memory to the measured-data reader, and checks
 * either the table that comes out or the text of the InputError it throws. CSV text goes through
 * parse, which adds a fixed source name and one shared unit converter. Results are read as times
 * in days, source line numbers and named series in the model's units, where a missing cell is an
 * empty optional that expect_near compares by position. Refused texts sit in a parameterised table
 * whose rows carry the input, part of the expected message and, where a setting is at stake,
 * options built by mapped or starting.
 */
#include "app/formats/measured_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/formats/dates.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Values = std::vector<std::optional<double>>;

// The converter is built on the first call and then shared by the tests, so the reference stays
// valid until the program ends.
const UnitConverter& units() {
  static const UnitConverter converter;
  return converter;
}

// The source name is fixed here, which is why the expected messages below begin with data.csv and
// a line number.
MeasuredData parse(const std::string& text, const MeasuredDataOptions& options = {}) {
  return parse_measured_data(text, "data.csv", options, units());
}

// A failed ASSERT returns from this helper but not from the test that called it, so checks after
// the call still run. The size check comes first because the loop indexes both vectors with one
// counter.
void expect_near(const Values& got, const Values& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].has_value(), expected[i].has_value()) << "row " << i;
    if (got[i]) {
      // The tolerance is relative, 1e-12 of the expected value, so it suits 0.08 as well as 2640.
      // An expected 0 would leave no tolerance at all.
      EXPECT_NEAR(*got[i], *expected[i], 1e-12 * std::abs(*expected[i])) << "row " << i;
    }
  }
}

// An empty days means that parse_date must refuse the text.
struct DateCase {
  const char* text;
  std::optional<double> days;  // since 1970-01-01
};

TEST(Dates, IsoAndEuropeanDatesAndDateTimes) {
  // The day count can be checked by hand: 54 years of 365 days are 19710, the 13 leap days from
  // 1972 to 2020 make 19723 for 2024-01-01, and 31 + 29 days more give 19783 for 1 March. Times of
  // day add a fraction, so 06:00 is .25.
  for (const DateCase c : {
           DateCase{"1970-01-01", 0.0},
           DateCase{"2024-03-01", 19783.0},
           DateCase{"01.03.2024", 19783.0},
           DateCase{"1.3.2024", 19783.0},
           DateCase{"2024-02-29", 19782.0},  // a leap day
           DateCase{"2024-03-01 06:00", 19783.25},
           DateCase{"2024-03-01T18:00:00", 19783.75},
           DateCase{"01.03.2024 12:00", 19783.5},
           DateCase{" 01.03.2024 00:00:36 ", 19783.0 + 36.0 / 86400.0},
           DateCase{"2023-02-29", std::nullopt},  // no leap year
           DateCase{"31.04.2024", std::nullopt},
           DateCase{"2024-13-01", std::nullopt},
           DateCase{"2024-03-01 24:00", std::nullopt},
           DateCase{"2024-03-01 12:60", std::nullopt},
           DateCase{"01.03.24", std::nullopt},
           DateCase{"03/01/2024", std::nullopt},  // month or day first: not ours to guess
           DateCase{"2024-3-1", std::nullopt},
           DateCase{"2024-03-01x", std::nullopt},
           DateCase{"12", std::nullopt},
           DateCase{"", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    const auto days = parse_date(c.text);
    // Both sides must agree on having a value before either is dereferenced below.
    ASSERT_EQ(days.has_value(), c.days.has_value());
    if (days) {
      // 1e-9 days is about 0.09 ms, far finer than the one-second steps of the texts.
      EXPECT_NEAR(*days, *c.days, 1e-9);
    }
  }
  // A whole day is written as the bare date; a fraction brings the time with seconds, here 0.25 d
  // as 06:00:00.
  EXPECT_EQ(date_text(19783.0), "2024-03-01");
  EXPECT_EQ(date_text(19783.25), "2024-03-01 06:00:00");
}

// A plant's export: dates, decimal commas, units in the headers, gaps, CRLF.
TEST(MeasuredData, ReadsAPlantExportWithDatesUnitsAndGaps) {
  // The text starts with a UTF-8 byte order mark, which must not become part of the first header.
  // Semicolons separate the fields, which leaves the comma free as the decimal sign.
  const MeasuredData d = parse(
      "\xef\xbb\xbf"
      "Date;pH;S_ac [mg/L];S_IN [mg N/L];q_ch4_normal [Nm3/h]\r\n"
      "01.03.2024;7,12;180;1400,7;50\r\n"
      "02.03.2024;7,08;;1120,56;\r\n"
      ";;;;\r\n"
      "04.03.2024 12:00;;250;;60\r\n");
  // Without a start date the first row's date is day 0, so noon on 4 March is 3.5.
  EXPECT_THAT(d.times, ElementsAre(0.0, 1.0, 3.5));
  EXPECT_THAT(d.lines, ElementsAre(2U, 3U, 5U));
  EXPECT_EQ(d.day_zero, "2024-03-01");
  ASSERT_EQ(d.series.size(), 4U);
  EXPECT_EQ(d.series[0].name, "pH");
  expect_near(d.series[0].values, {7.12, 7.08, std::nullopt});
  EXPECT_EQ(d.series[1].name, "S_ac");
  EXPECT_EQ(d.series[1].file_unit, "mg/L");
  EXPECT_EQ(d.series[1].unit, "kg COD/m3");
  // 180 mg/L is 0.18 kg/m3; the empty cell keeps its place so that values stay aligned with times.
  expect_near(d.series[1].values, {0.18, std::nullopt, 0.25});
  EXPECT_EQ(d.series[2].name, "S_IN");
  // S_IN is held in kmole of nitrogen: 1400.7 mg/L is 1.4007 kg/m3, and divided by 14.007 kg/kmole
  // that is 0.1.
  expect_near(d.series[2].values, {0.1, 0.08, std::nullopt});
  // Hourly flows become daily ones: 50 * 24 = 1200 and 60 * 24 = 1440.
  expect_near(d.find("q_ch4_normal")->values, {1200.0, std::nullopt, 1440.0});
  // The count covers the cells that hold a value, two of the three rows.
  EXPECT_EQ(d.find("q_ch4_normal")->count(), 2U);
  // The stored column counts from 0, with Date as 0, while the messages count columns from 1.
  EXPECT_EQ(d.find("S_ac")->column, 2U);
  // A name the file lacks gives a null pointer, so find may be dereferenced directly only for
  // names known to be present.
  EXPECT_EQ(d.find("COD_in"), nullptr);
}

TEST(MeasuredData, TimesInDaysOrHoursAndAUnitsRow) {
  // A time column of plain numbers without a unit is taken as days, and no calendar day is
  // attached to it.
  const MeasuredData days = parse("time,pH,q_gas_norm\n0,7.1,2400\n0.5,,2500\n2,7.0,\n");
  EXPECT_THAT(days.times, ElementsAre(0.0, 0.5, 2.0));
  EXPECT_FALSE(days.day_zero.has_value());
  expect_near(days.find("q_gas_norm")->values, {2400.0, 2500.0, std::nullopt});

  // The second line is a units row. 12 h and 36 h become 0.5 d and 1.5 d: numeric times are
  // converted but not shifted to start at 0, unlike dates.
  const MeasuredData hours = parse("time,pH,q_gas_norm\nh,-,m3/h\n12,7.1,100\n36,7.0,110\n");
  EXPECT_THAT(hours.times, ElementsAre(0.5, 1.5));
  expect_near(hours.find("q_gas_norm")->values, {2400.0, 2640.0});
  EXPECT_EQ(hours.find("q_gas_norm")->file_unit, "m3/h");

  // Tabs separate the fields here, the hour unit stands in the header and the name is capitalised.
  const MeasuredData header = parse("Time [h]\tpH\n12\t7,1\n");
  EXPECT_THAT(header.times, ElementsAre(0.5));
}

TEST(MeasuredData, StartDateIsDayZero) {
  MeasuredDataOptions options;
  options.start_date = "2024-02-28";
  const MeasuredData d =
      parse("datetime,pH\n2024-03-01 06:00,7.1\n2024-03-02T18:00,7.0\n", options);
  // From 28 February to 1 March is two days because of the 29th, and 06:00 adds 0.25.
  EXPECT_NEAR(d.times[0], 2.25, 1e-9);  // 2024 is a leap year
  EXPECT_NEAR(d.times[1], 3.75, 1e-9);
  EXPECT_EQ(d.day_zero, "2024-02-28");
}

TEST(MeasuredData, AMappingNamesHeadersAndLeavesColumnsOut) {
  MeasuredDataOptions options;
  // Each entry holds a header, the name it stands for and the place to cite in messages. An empty
  // name leaves the column out. A header may be given with its unit, as for Biogas, or without it,
  // as for NH4.
  options.columns = {{"Biogas [Nm3/d]", "q_biogas_dry_normal", "fit.toml:8"},
                     {"Probenahme", "time", "fit.toml:9"},
                     {"Bemerkung", "", "fit.toml:10"},
                     {"NH4", "S_IN", "fit.toml:11"}};
  const MeasuredData d = parse(
      "Probenahme;Biogas [Nm3/d];Bemerkung;NH4 [mg/L]\n"
      "01.03.2024;2450;Rührwerk aus;1400,7\n"
      "02.03.2024;2510,5;;\n",
      options);
  EXPECT_THAT(d.times, ElementsAre(0.0, 1.0));
  // The time column and the column left out give no series, so two of the four columns remain.
  ASSERT_EQ(d.series.size(), 2U);
  EXPECT_EQ(d.series[0].name, "q_biogas_dry_normal");
  EXPECT_EQ(d.series[0].header, "Biogas [Nm3/d]");
  expect_near(d.series[0].values, {2450.0, 2510.5});
  EXPECT_EQ(d.series[1].name, "S_IN");
  expect_near(d.series[1].values, {0.1, std::nullopt});  // mg/L of nitrogen is mg N/L
}

TEST(MeasuredData, ReadsAFile) {
  testing::TempDir dir;
  testing::write_file(dir / "data.csv", "time,pH\n0,7.1\n");
  const MeasuredData d = read_measured_data(dir / "data.csv", {}, units());
  EXPECT_EQ(d.source, (dir / "data.csv").string());
  expect_near(d.find("pH")->values, {7.1});
  try {
    read_measured_data(dir / "missing.csv", {}, units());
    // Reached when nothing was thrown. Without it, a missing file that was silently accepted would
    // pass the test.
    ADD_FAILURE() << "a missing file was read";
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot read measured-data file"));
  }
}

// Columns in memory (a data frame): NaN is a missing value, names and
// times checked as in a file.
TEST(MeasuredData, ColumnsInMemoryAreCheckedAsAFileIs) {
  const double nan = std::nan("");
  const MeasuredData d =
      measured_table({{"time", {0, 1, 2}}, {"pH", {7.1, nan, 7.0}}}, "data DataFrame");
  EXPECT_THAT(d.times, ElementsAre(0.0, 1.0, 2.0));
  // There is no header line in memory, so rows are numbered from 1, not from 2 as in a file.
  EXPECT_THAT(d.lines, ElementsAre(1U, 2U, 3U));
  expect_near(d.find("pH")->values, {7.1, std::nullopt, 7.0});
  EXPECT_EQ(d.find("pH")->unit, "-");
  // Each case pairs columns with a part of the message they must raise.
  struct Bad {
    std::vector<MeasuredColumn> columns;
    const char* message;
  };
  for (const Bad& b : {
           Bad{{{"pH", {7.0}}}, "data DataFrame: no `time` column (d)"},
           Bad{{{"time", {}}, {"pH", {}}}, "data DataFrame: no rows"},
           Bad{{{"time", {0}}, {"pHH", {7.0}}},
               "data DataFrame: unknown column 'pHH'; did you mean 'pH'?"},
           Bad{{{"time", {0}}, {"pH", {7.0}}, {"pH", {7.0}}}, "column 'pH' appears twice"},
           Bad{{{"time", {0, 1}}, {"pH", {7.0}}}, "column 'pH' has 1 rows, `time` 2"},
           Bad{{{"time", {1, 0}}, {"pH", {7.0, 7.0}}}, "row 2: time 0 d comes before 1 d"},
           Bad{{{"time", {nan}}, {"pH", {7.0}}}, "row 1: time nan is not finite"},
           Bad{{{"time", {0}}, {"pH", {INFINITY}}}, "row 1, column 'pH': inf is not a finite"},
       }) {
    // Catching InputError alone means that another type of exception escapes and fails the test.
    try {
      measured_table(b.columns, "data DataFrame");
      ADD_FAILURE() << b.message;
    } catch (const text::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(b.message));
    }
  }
}

// One refused input; the message need only be contained in the error text, and most rows leave the
// options at their defaults.
struct BadData {
  const char* text;
  const char* message;
  MeasuredDataOptions options = {};
};

// GoogleTest finds this by argument type when it names a parameter. PrintToString quotes the text
// and escapes its line breaks, so a case stays on one line.
void PrintTo(const BadData& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class BadMeasuredData : public ::testing::TestWithParam<BadData> {};

TEST_P(BadMeasuredData, GivesOneClearMessage) {
  try {
    parse(GetParam().text, GetParam().options);
    ADD_FAILURE() << "accepted:\n" << GetParam().text;
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

// Builds a mapping of one entry; its origin is the prefix that mapping errors must carry instead
// of the data file's name.
MeasuredDataOptions mapped(std::string header, std::string name) {
  MeasuredDataOptions options;
  options.columns = {{std::move(header), std::move(name), "fit.toml:7"}};
  return options;
}

// The origin is set with the date so that a refused date is reported at the setting and not at a
// data row.
MeasuredDataOptions starting(std::string date) {
  MeasuredDataOptions options;
  options.start_date = std::move(date);
  options.start_date_origin = "fit.toml:5: start_date";
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadMeasuredData,
    ::testing::Values(
        BadData{"", "data.csv: the file is empty"},
        BadData{"time,pH\n", "data.csv:1: a header and no rows"},
        BadData{"pH,S_ac\n7,1\n", "data.csv:1: no time column"},
        BadData{"time,S_acc\n0,1\n",
                "data.csv:1: column 2: unknown name 'S_acc'; did you mean 'S_ac'?"},
        BadData{"time,Biogas [Nm3/d]\n0,1\n",
                "data.csv:1: column 2: unknown name 'Biogas [Nm3/d]'"},
        BadData{"time,pH,S_ac;S_bu\n0,7,1\n", "the header holds a semicolon"},
        BadData{"time,pH,pH [-]\n0,7,7\n",
                "data.csv:1: column 3 (pH [-]) is pH, as column 2 (pH) is"},
        BadData{"time,date\n0,2024-03-01\n", "data.csv:1: column 2 (date) is time, as column 1"},
        BadData{"time,pH\n0,7\n1\n", "data.csv:3: the row has 1 fields, the header 2"},
        BadData{"time,pH\n0,7\n1,7.x\n",
                "data.csv:3: column 2 (pH): '7.x' is not a number; leave the cell empty"},
        BadData{"time,pH\n0,inf\n", "data.csv:2: column 2 (pH): 'inf' is not a finite number"},
        BadData{"time,pH\n0,7\n,7\n", "data.csv:3: column 1 (time): no time; every row needs one"},
        BadData{"time,pH\n,7\n0,7\n", "data.csv:2: column 1 (time): no time; every row needs one"},
        BadData{"time,pH\nd,-\n0,7\n2,7\n1,7\n",
                "data.csv:5: column 1 (time): '1' comes before '2' of the row above"},
        BadData{"date,pH\n02.03.2024,7\n01.03.2024,7\n",
                "data.csv:3: column 1 (date): '01.03.2024' comes before '02.03.2024'"},
        BadData{"date,pH\n01.03.2024,7\n2,7\n",
                "data.csv:3: column 1 (date): '2' is not a date, as the rows above are"},
        BadData{"time,pH\n1,7\n01.03.2024,7\n",
                "data.csv:3: column 1 (time): '01.03.2024' is not a number, as the rows above"},
        BadData{"date,pH\n31.02.2024,7\n",
                "data.csv:2: column 1 (date): '31.02.2024' is neither a "
                "number of days nor a date"},
        BadData{
            "time,S_ac [1e300 kg/m3]\n0,1e10\n",
            "data.csv:2: column 2 (S_ac [1e300 kg/m3]): '1e10' in its unit is beyond the range"},
        BadData{"time,S_ac\nh,furlong\n0,1\n",
                "data.csv:2: column 2 (S_ac): the unit 'furlong' is not a unit of S_ac"},
        BadData{"time,S_ac [mg N/L]\n0,1\n",
                "data.csv:1: column 2 (S_ac [mg N/L]): the unit 'mg N/L' counts nitrogen"},
        BadData{"time,S_ac [mg/L]\nd,g/L\n0,1\n",
                "data.csv:2: column 2 (S_ac [mg/L]): the units row gives 'g/L' and the header "
                "'mg/L'"},
        BadData{"time,pH\n0,7\n",
                "fit.toml:7: 'Biogas' = 'q_biogas': no effluent name or plant "
                "figure is called so; did you mean 'q_biogas_dry_normal'?",
                mapped("Biogas", "q_biogas")},
        BadData{"time,pH\n0,7\n",
                "fit.toml:7: 'Biogas' = 'q_gas_norm': data.csv has no column "
                "'Biogas'",
                mapped("Biogas", "q_gas_norm")},
        BadData{"date,pH\n01.03.2024,7\n", "fit.toml:5: start_date: '2024-02-30' is not a date",
                starting("2024-02-30")},
        BadData{"time,pH\n0,7\n",
                "fit.toml:5: start_date: '2024-02-01' is day 0 for dates, and "
                "the time column of data.csv (time) holds numbers of days",
                starting("2024-02-01")},
        BadData{"time,pH\n0,1\"2\n", "data.csv:2:4: CSV syntax error"}));

}  // namespace
}  // namespace adm1::formats

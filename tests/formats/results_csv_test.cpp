/*
 * Checks that results CSV files read back as they were written and that a failed write costs the
 * user nothing. A ResultsWriter puts its rows in a temporary file beside the target; commit()
 * moves it into place, and without that call the destructor removes it. The readers turn the text
 * into a table with notes and units, or, for continuing a run, into the header and last row alone.
 * The tests compare file contents, tables and directory entries, where a leftover temporary file
 * would show.
 */
#include "app/formats/results_csv.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/formats/column_units.hpp"
#include "model/layout.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {

using text::InputError;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ResultsWriter, TargetIsUntouchedUntilCommitThenReplacedInOneMove) {
  const TempDir dir;
  const auto target = dir / "out.csv";
  write_file(target, "the user's older results\n");
  {
    ResultsWriter writer(target, {"pH", "q_gas_norm"});
    writer.write_row(0.0, std::vector{7.0, 2900.0});
    writer.write_row(1.0, std::vector{7.1, 2950.0});
    EXPECT_EQ(read_file(target), "the user's older results\n");
    EXPECT_EQ(writer.temporary().parent_path(), dir.path());  // same file system: rename
    writer.commit();
    // An empty path says that the temporary file is gone: after the move there is nothing left for
    // the destructor to remove.
    EXPECT_TRUE(writer.temporary().empty());
    EXPECT_EQ(writer.rows(), 2U);
  }
  EXPECT_EQ(read_file(target), "time,pH,q_gas_norm\n0,7,2900\n1,7.1,2950\n");
  EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

TEST(ResultsWriter, WithoutCommitLeavesNothingBehind) {
  const TempDir dir;
  const auto target = dir / "out.csv";
  write_file(target, "older\n");
  {
    ResultsWriter writer(target, {"pH"});
    writer.write_row(0.0, std::vector{7.0});
  }
  EXPECT_EQ(read_file(target), "older\n");
  EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

// What the app does when the integrator gives up midway: it commits what it
// has, and the file holds every row up to the failure.
TEST(ResultsWriter, RunFailingMidwayKeepsEveryRowUpToThen) {
  const TempDir dir;
  const auto target = dir / "out.csv";
  ResultsWriter writer(target, {"S_ac"});
  const auto run = [&] {
    for (int day = 0; day < 10; ++day) {
      if (day == 4) throw std::runtime_error("integrator failed at t = 4 d");
      writer.write_row(day, std::vector{0.1 * day});
    }
  };
  // Days 0 to 3 are written before day 4 throws, which makes four rows, the last one at time 3.
  // The writer lives outside the lambda, so the exception does not destroy it and commit() can
  // still follow.
  EXPECT_THROW(run(), std::runtime_error);
  writer.commit();
  const ResultsTable table = read_results_csv(target);
  ASSERT_EQ(table.rows(), 4U);
  EXPECT_EQ(table.value(3, 0), 3.0);
}

TEST(ResultsWriter, NumbersReadBackBitForBit) {
  const TempDir dir;
  const auto target = dir / "out.csv";
  // Values that careless formatting would change: 1/3 needs many digits, the smallest denormal and
  // 1e-300 can fall to zero, and -0.0 can lose its sign. The time 0.1 + 0.2 is likewise not the
  // same double as 0.3.
  const std::vector<double> values{1.0 / 3.0, std::numeric_limits<double>::denorm_min(),
                                   -0.0,      std::numeric_limits<double>::max(),
                                   1e-300,    kNan,
                                   -kInf};
  std::vector<std::string> columns;
  for (std::size_t i = 0; i < values.size(); ++i) columns.push_back(fmt::format("c{}", i));
  {
    ResultsWriter writer(target, columns);
    writer.write_row(0.1 + 0.2, values);
    writer.commit();
  }
  const ResultsTable table = read_results_csv(target);
  ASSERT_EQ(table.rows(), 1U);
  EXPECT_EQ(table.value(0, 0), 0.1 + 0.2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double read = table.value(0, i + 1);
    // NaN is unequal to itself and its bits may differ after reading, so only its being NaN is
    // checked. The others are compared by their bits because == would take 0.0 for -0.0.
    if (std::isnan(values[i])) {
      EXPECT_TRUE(std::isnan(read));
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(values[i]))
          << columns[i];
    }
  }
}

TEST(ResultsWriter, EffluentAndStatesInOneRow) {
  const TempDir dir;
  // Effluent columns come first and states follow with the prefix `state.`, so a name that occurs
  // in both groups, such as S_IN, stays unique; the writer refuses duplicates.
  const auto columns = results_columns(model::kEffluentWidthH2, true);
  ASSERT_EQ(columns.size(), model::effluent::kCount + model::state::kCount);
  EXPECT_EQ(columns[model::effluent::q_gas_norm], "q_gas_norm");
  EXPECT_EQ(columns[model::effluent::kCount + model::state::S_su], "state.S_su");
  ResultsWriter writer(dir / "out.csv", columns);  // no name twice
  const std::vector<double> effluent(model::effluent::kCount, 1.0);
  const std::vector<double> states(model::state::kCount, 2.0);
  writer.write_row(0.0, effluent, states);
  // The parts of a row must together fill the columns. The refused row leaves the writer usable,
  // and commit() still delivers the first one.
  EXPECT_THROW(writer.write_row(1.0, effluent), std::invalid_argument);
  writer.commit();
  const ResultsTable table = read_results_csv(dir / "out.csv");
  EXPECT_EQ(table.value(0, *table.column("state.X_I")), 2.0);
  EXPECT_EQ(table.value(0, *table.column("pH")), 1.0);
}

// A comma in a name or a unit would split a field in two, and `time` is the column the writer adds
// itself. Units must match the columns in number, and a note's key may not hold a space. The
// directory is empty afterwards, so the refusals leave no temporary file.
TEST(ResultsWriter, RefusesBadColumns) {
  const TempDir dir;
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {"pH", "pH"}), std::invalid_argument);
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {"time"}), std::invalid_argument);
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {""}), std::invalid_argument);
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {"a,b"}), std::invalid_argument);
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {"pH"}, {.notes = {}, .units = {"-", "bar"}}),
               std::invalid_argument);
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {"pH"}, {.notes = {}, .units = {"a,b"}}),
               std::invalid_argument);
  EXPECT_THROW(ResultsWriter(dir / "a.csv", {"pH"}, {.notes = {{"two words", "x"}}, .units = {}}),
               std::invalid_argument);
  EXPECT_THAT(dir.entries(), IsEmpty());
}

// Notes above the header and a units row below it read back as written;
// without a units row the layout's units stand in, "" for a name it lacks.
TEST(ResultsWriter, NotesAndUnitsReadBack) {
  const TempDir dir;
  const std::vector<std::string> columns{"pH", "q_gas_norm", "state.S_IN", "mine"};
  {
    // The line break in the scenario is written as `?`; kept as it is, it would end the comment
    // line and leave `b.toml` standing where the header belongs. Four units are given and five
    // read back, because the writer supplies `d` for the time.
    ResultsWriter writer(dir / "u.csv", columns,
                         {.notes = {{"model", "ode"}, {"scenario", "a\nb.toml"}},
                          .units = {"-", "m3/d", "kmole nitrogen/m3", "g"}});
    writer.write_row(0.0, std::vector{7.0, 2900.0, 0.13, 1.0});
    writer.commit();
  }
  EXPECT_EQ(read_file(dir / "u.csv"),
            "# model: ode\n# scenario: a?b.toml\ntime,pH,q_gas_norm,state.S_IN,mine\n"
            "d,-,m3/d,kmole nitrogen/m3,g\n0,7,2900,0.13,1\n");
  const ResultsTable with_units = read_results_csv(dir / "u.csv");
  EXPECT_EQ(with_units.rows(), 1U);
  EXPECT_THAT(with_units.units, ElementsAre("d", "-", "m3/d", "kmole nitrogen/m3", "g"));
  EXPECT_EQ(with_units.note("model"), "ode");
  EXPECT_EQ(with_units.note("scenario"), "a?b.toml");
  EXPECT_EQ(with_units.note("none"), "");

  // A byte order mark, a remark without a key and a blank line may all precede the header. The
  // remark is kept as a note with an empty key.
  const ResultsTable plain = parse_results_csv(
      "\xef\xbb\xbf# just a remark\n\ntime,pH,state.S_IN,mine\n0,7,0.1,1\n", "p.csv");
  EXPECT_THAT(plain.units, ElementsAre("d", "-", "kmole nitrogen/m3", ""));
  ASSERT_EQ(plain.notes.size(), 1U);
  EXPECT_EQ(plain.notes[0].first, "");
  EXPECT_EQ(plain.notes[0].second, "just a remark");
  EXPECT_EQ(plain.value(0, 1), 7.0);
}

TEST(ColumnUnits, ComeFromTheLayout) {
  EXPECT_THAT(column_units({"time", "S_IN", "state.S_gas_co2", "p_gas_h2"}),
              ElementsAre("d", "kmole nitrogen/m3", "kmole carbon/m3", "bar"));
  // An unknown name throws here, while the reader above gives it an empty unit, as for `mine`.
  EXPECT_THROW(column_units({"state.nothing"}), std::invalid_argument);
  EXPECT_THROW(column_units({"nothing"}), std::invalid_argument);
}

TEST(ResultsWriter, RunThatCannotStartTouchesNothing) {
  const TempDir dir;
  try {
    // The constructor already opens the temporary file, so a directory that does not exist is
    // reported before a run has spent any time computing.
    ResultsWriter writer(dir / "no" / "such" / "dir.csv", {"pH"});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot write the results file beside '"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
  std::filesystem::create_directory(dir / "sub");
  EXPECT_THROW(ResultsWriter(dir / "sub", {"pH"}), InputError);
  EXPECT_THAT(dir.entries(), ElementsAre("sub"));
}

// A write that fails (here: the file-size limit, as for a full disk) leaves
// the older file alone and no temporary file behind.
class FileSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limit holds for the whole process, so the old one is saved for TearDown(). Only the soft
    // limit is lowered: the hard limit stays, and the soft one can be raised again without
    // privileges.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
    rlimit small = saved_;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  void TearDown() override {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_{};
};

TEST_F(FileSizeLimit, WriteFailureLeavesTheTargetAlone) {
  const TempDir dir;
  const auto target = dir / "out.csv";
  write_file(target, "older\n");
  {
    ResultsWriter writer(target, {"pH"});
    // A thousand rows take over 8 kB, well beyond the limit of 4096 bytes. They are written
    // outside the try block, so the error is expected from commit() and not from write_row().
    for (int i = 0; i < 1000; ++i) writer.write_row(i, std::vector{7.0 + 1e-6 * i});
    try {
      writer.commit();
      ADD_FAILURE() << "a write beyond the limit succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot write the results file '" + target.string()));
      EXPECT_THAT(e.what(), HasSubstr("it was left as it was"));
    }
  }
  EXPECT_EQ(read_file(target), "older\n");
  EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

struct BadResults {
  std::string text;
  std::string message;
};

// GoogleTest finds this by its name and prints the CSV text of a failing case with line breaks and
// quotes escaped.
void PrintTo(const BadResults& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class BadResultsCsv : public ::testing::TestWithParam<BadResults> {};

TEST_P(BadResultsCsv, GivesOneClearMessage) {
  try {
    parse_results_csv(GetParam().text, "out.csv");
    ADD_FAILURE() << "accepted:\n" << GetParam().text;
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadResultsCsv,
    ::testing::Values(
        BadResults{"", "out.csv: the results file is empty"},
        BadResults{"pH,time\n", "out.csv:1: the first column is 'pH', not `time`"},
        BadResults{"time,pH,pH\n", "out.csv:1: column 3 'pH' appears twice"},
        BadResults{"time,pH\n0,7\n1\n", "out.csv:3: the row has 1 fields, the header 2"},
        BadResults{"time,pH\n0,seven\n", "out.csv:2: column 2 'pH': 'seven' is not a number"},
        BadResults{"time,pH\n0,\"7\n", "out.csv:2:3: CSV syntax error"},
        BadResults{"# model: ode\n\ntime,pH\n0,x\n", "out.csv:4: column 2 'pH': 'x' is not"},
        BadResults{"# model: ode\n", "out.csv: the results file is empty"},
        BadResults{"time,pH\nh,-\n0,7\n", "out.csv:2: the unit of `time` is 'h'; results "},
        BadResults{"time,pH\nd\n", "out.csv:2: the units row has 1 fields, the header 2"}));

TEST(ResultsReader, MissingFileIsNamed) {
  EXPECT_THROW(read_results_csv("/nonexistent/out.csv"), InputError);
}

}  // namespace
}  // namespace adm1::formats

namespace adm1::formats {
namespace {

// Continuing a run needs the header and the last row alone: read from both
// ends of the file, they are what the whole file reads as, for a short file
// and for one of many megabytes, with or without a units row.
TEST(ResultsEnd, IsTheHeaderAndTheLastRowOfTheWholeFile) {
  const testing::TempDir dir;
  for (const bool units : {false, true}) {
    // Three rows make a file so short that its beginning and end overlap; 200000 rows make nearly
    // 5 MB, where they lie far apart.
    for (const std::size_t rows : {std::size_t{3}, std::size_t{200000}}) {
      SCOPED_TRACE(std::to_string(rows) + (units ? " rows and units" : " rows"));
      std::string text = "# model: ode\n# scenario: default\ntime,S_su,S_aa\n";
      if (units) text += "d,kg COD/m3,kg COD/m3\n";
      for (std::size_t r = 0; r < rows; ++r) {
        text += std::to_string(r) + "," + std::to_string(0.5 * static_cast<double>(r)) + ",1e-3\n";
      }
      text += "\n";  // a blank line at the end, as editors leave
      const std::filesystem::path file = dir / "r.csv";
      testing::write_file(file, text);
      const ResultsTable whole = read_results_csv(file);
      const ResultsTable end = read_results_end(file);
      EXPECT_EQ(end.columns, whole.columns);
      EXPECT_EQ(end.units, whole.units);
      EXPECT_EQ(end.notes, whole.notes);
      // Fatal when it fails, because the loop below reads row 0.
      ASSERT_EQ(end.rows(), 1U);
      for (std::size_t c = 0; c < whole.columns.size(); ++c) {
        EXPECT_EQ(end.value(0, c), whole.value(whole.rows() - 1, c));
      }
    }
  }
}

TEST(ResultsEnd, SaysWhatIsWrongWithTheLastRow) {
  const testing::TempDir dir;
  std::string text = "time,S_su\n";
  for (int r = 0; r < 200000; ++r) text += std::to_string(r) + ",1\n";
  // Only the last of 200001 rows is bad, so the error shows that this row was the one parsed. The
  // message has to place it by the words `its last row`.
  text += "200000,x\n";
  testing::write_file(dir / "r.csv", text);
  try {
    (void)read_results_end(dir / "r.csv");
    ADD_FAILURE() << "accepted";
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(its last row)"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("'x' is not a number"));
  }
}

}  // namespace
}  // namespace adm1::formats

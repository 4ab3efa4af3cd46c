/*
 * Checks plotting in layers, from quoting a name up to a finished image. Quoting, the choice of
 * format and the script's text are compared as strings, from a table built in memory, so they need
 * no gnuplot. The drawing tests write the same table to a results file, have plot_results_file
 * draw it, and are skipped where gnuplot is not on the PATH. Unusable names and data are expected
 * as InputError, trouble with the gnuplot process as std::runtime_error. The PATH is shared by the
 * whole process, so the test that changes it has to put it back.
 */
#include "app/io/plot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "app/io/input_error.hpp"
#include "model/layout.hpp"
#include "tests/io/temp_dir.hpp"

namespace adm1::io {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_file;
namespace e = model::effluent;

// A results table with every effluent column; p_gas_ch4 = 0.6 and
// p_gas_co2 = 0.4 bar (no hydrogen) make a methane fraction of 60 %.
ResultsTable results(std::size_t rows) {
  ResultsTable table;
  table.columns.emplace_back("time");
  // Signals follow in the order of kSignals with time in front, so signal i sits in column 1 + i.
  // Every index below carries that offset.
  for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
    table.columns.emplace_back(e::kSignals[i].name);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<double> row(table.columns.size(), 0.0);
    row[0] = static_cast<double>(r);
    // The pH differs from row to row, 7 then 7.01, so the script test can tell the rows apart.
    row[1 + e::pH] = 7.0 + 0.01 * static_cast<double>(r);
    row[1 + e::q_gas_norm] = 2900.0;
    row[1 + e::p_gas_ch4] = 0.6;
    row[1 + e::p_gas_co2] = 0.4;
    row[1 + e::S_ac] = 0.2;
    row[1 + e::S_IN] = 0.13;
    row[1 + e::S_nh3] = 0.004;
    // Values are stored flat, row after row; row r starts at r * columns.size().
    table.values.insert(table.values.end(), row.begin(), row.end());
  }
  return table;
}

void write_results(const std::filesystem::path& file, std::size_t rows) {
  const ResultsTable table = results(rows);
  // The writer is given the column names without time, and write_row() takes the time as an
  // argument of its own. Hence the + 1 here and the subspan(1) below.
  ResultsWriter writer(file, {table.columns.begin() + 1, table.columns.end()});
  for (std::size_t r = 0; r < rows; ++r) {
    const std::span<const double> row(table.values.data() + r * table.columns.size(),
                                      table.columns.size());
    writer.write_row(row[0], row.subspan(1));
  }
  writer.commit();
}

// Looks through the PATH's directories in order for an executable gnuplot, without starting it. An
// unset PATH counts as not installed.
bool gnuplot_installed() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    // With no colon left, find() gives npos and substr() takes all the rest, which is the last
    // directory.
    const std::filesystem::path dir(rest.substr(0, colon));
    if (::access((dir / "gnuplot").c_str(), X_OK) == 0) return true;
    // The loop must end here: npos + 1 wraps to 0, so remove_prefix() would remove nothing and the
    // last directory would be tried for ever.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

TEST(GnuplotQuote, CarriesWhatSingleQuotesCan) {
  EXPECT_EQ(gnuplot_quote("/tmp/plot.png"), "'/tmp/plot.png'");
  EXPECT_EQ(gnuplot_quote("it's.png"), "'it''s.png'");
  // Nothing is expanded inside single quotes.
  EXPECT_EQ(gnuplot_quote("`rm x` $(rm x) @m \\n"), "'`rm x` $(rm x) @m \\n'");
  // The two bytes of the UTF-8 letter lie above 0x7f and are negative where char is signed. A
  // control character check that compares plain char with 0x20 would refuse them.
  EXPECT_EQ(gnuplot_quote("Faulturm \xc3\xa4.png"), "'Faulturm \xc3\xa4.png'");
}

TEST(GnuplotQuote, RefusesWhatItCannot) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first case also fixes how the message shows the newline, as the text \x0a and not as a raw
  // line break. The last two are refused for their first character, which quoting would not
  // disarm.
  for (const Case& c :
       {Case{"a\nset output 'x'",
             "'a\\x0aset output 'x'': gnuplot cannot take a name with a "
             "newline or another control character"},
        Case{"a\rb", "gnuplot cannot take"}, Case{"a\x1b[31mb", "gnuplot cannot take"},
        Case{"|rm -rf x", "gnuplot would run a name starting with '|' as a command"},
        Case{"<cat x", "gnuplot would run a name starting with '<'"}}) {
    try {
      gnuplot_quote(c.text);
      ADD_FAILURE() << "quoted " << c.text;
    } catch (const InputError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
  }
}

TEST(PlotFormat, ComesFromTheExtension) {
  EXPECT_EQ(plot_format_for("a/b.png"), PlotFormat::png);
  EXPECT_EQ(plot_format_for("b.PNG"), PlotFormat::png);
  EXPECT_EQ(plot_format_for("b.svg"), PlotFormat::svg);
  // The last name is the word png without a dot, so it has no extension and is refused like the
  // others.
  for (const char* bad : {"b.pdf", "b", "png"}) {
    EXPECT_THROW(plot_format_for(bad), InputError) << bad;
  }
}

TEST(PlotScript, CarriesTheDataInlineAndTheOutputQuoted) {
  const std::string script =
      plot_script(results(3), "dir/run's.csv", "/o/it's.png", PlotFormat::png);
  EXPECT_THAT(script, HasSubstr("set terminal pngcairo"));
  EXPECT_THAT(script, HasSubstr("\nset output '/o/it''s.png'\n"));
  // time pH q_gas_norm CH4% S_ac S_pro S_bu S_va S_IN S_nh3
  EXPECT_THAT(script, HasSubstr("\n$data << EOD\n0 7 2900 60 0.2 0 0 0 0.13 0.004\n1 7.01 "));
  EXPECT_THAT(script, HasSubstr("\nEOD\n"));
  // The title takes only the file name, without its directory, and doubles the quote as the output
  // name does.
  EXPECT_THAT(script, HasSubstr("title 'ADM1 digester: run''s.csv'"));
  for (const char* label :
       {"'pH (-)'", "'biogas flow q_gas_norm (m3/d)'", "'methane in the dry gas (%)'",
        "'kg COD/m3'", "'time (d)'", "'inorganic nitrogen S_IN (kmole N/m3)'",
        "'free ammonia S_nh3 (kmole N/m3)'"}) {
    EXPECT_THAT(script, HasSubstr(label));
  }
  // gnuplot reads no file of ours.
  EXPECT_THAT(script, Not(HasSubstr("dir/run's.csv")));
  EXPECT_THAT(plot_script(results(1), "r.csv", "/o/a.svg", PlotFormat::svg),
              HasSubstr("set terminal svg"));
}

TEST(PlotScript, NamesAMissingColumnAndAnEmptyTable) {
  ResultsTable table = results(2);
  // Only the name changes and the values stay, so the error can come only from looking the column
  // up by name.
  table.columns[1 + e::S_pro] = "other";
  try {
    plot_script(table, "r.csv", "/o/a.png", PlotFormat::png);
    ADD_FAILURE();
  } catch (const InputError& error) {
    EXPECT_THAT(error.what(), HasSubstr("r.csv: no column `S_pro`, which the plot needs"));
  }
  EXPECT_THROW(plot_script(results(0), "r.csv", "/o/a.png", PlotFormat::png), InputError);
}

TEST(PlotScript, UndefinedMethaneFractionIsAGapNotAZero) {
  ResultsTable table = results(1);
  // The table has a single row, so the column index alone addresses the value. With both pressures
  // at 0 the fraction, otherwise 100 * 0.6 / (0.6 + 0.4) = 60, would be 0 / 0.
  table.values[1 + e::p_gas_ch4] = 0.0;
  table.values[1 + e::p_gas_co2] = 0.0;
  EXPECT_THAT(plot_script(table, "r.csv", "/o/a.png", PlotFormat::png),
              HasSubstr("\n0 7 2900 NaN "));
}

TEST(Plot, DrawsAPngAndAnSvg) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  const TempDir dir;
  write_results(dir / "run.csv", 50);
  plot_results_file(dir / "run.csv", dir / "run.png");
  const std::string png = read_file(dir / "run.png");
  ASSERT_GT(png.size(), 1000U);
  // These eight bytes are the signature that opens every PNG file.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  plot_results_file(dir / "run.csv", dir / "run.svg");
  EXPECT_THAT(read_file(dir / "run.svg"), HasSubstr("<svg"));
  // The exact listing also shows that no temporary file stays behind.
  EXPECT_THAT(dir.entries(), ::testing::UnorderedElementsAre("run.csv", "run.png", "run.svg"));
}

// A name that a shell or a careless script would run: gnuplot must take it
// as a plain name.
TEST(Plot, HostileOutputNameIsJustAName) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  const TempDir dir;
  write_results(dir / "run.csv", 5);
  // The name tries backquotes, $( ) and a quote that would end the string and start a system
  // command. It still ends in .png, so the format is accepted.
  const std::string name = "x`touch bq`$(touch dollar)'q'; system 'touch sys'.png";
  plot_results_file(dir / "run.csv", dir / name);
  EXPECT_THAT(dir.entries(), ::testing::UnorderedElementsAre("run.csv", name));
}

// Each call is expected to end in an InputError, so the test needs no gnuplot and is not skipped
// without it. The older plot must keep its contents, and the listing shows that no new file
// appears.
TEST(Plot, FailureLeavesAnOlderPlotAlone) {
  const TempDir dir;
  write_file(dir / "bad.csv", "time,pH\n0,7\n");  // no biogas columns
  write_file(dir / "old.png", "older plot");
  EXPECT_THROW(plot_results_file(dir / "bad.csv", dir / "old.png"), InputError);
  EXPECT_THROW(plot_results_file(dir / "missing.csv", dir / "old.png"), InputError);
  EXPECT_THROW(plot_results_file(dir / "bad.csv", dir / "old.pdf"), InputError);
  EXPECT_THROW(plot_results_file(dir / "bad.csv", dir / "new\nline.png"), InputError);
  EXPECT_EQ(read_file(dir / "old.png"), "older plot");
  EXPECT_THAT(dir.entries(), ::testing::UnorderedElementsAre("bad.csv", "old.png"));
}

TEST(Gnuplot, MissingProgramIsNamed) {
  // The value is copied into a string because the pointer from getenv() need not survive the
  // setenv() that follows.
  const std::string path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  try {
    run_gnuplot("print 1\n");
    // ADD_FAILURE() does not leave the test, so the PATH is restored after this failure too. Later
    // tests look for gnuplot through it.
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot start gnuplot: No such file or directory (is it "
                                        "installed? Debian: gnuplot-nox)"));
  }
  ::setenv("PATH", path.c_str(), 1);
}

TEST(Gnuplot, ReportsItsOwnMessageOnFailure) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  try {
    // The first command is valid, so gnuplot has started and is reading the script when the second
    // one fails.
    run_gnuplot("print 'fine'\nno_such_command 1\n");
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), StartsWith("gnuplot failed (exit status 1)"));
    EXPECT_THAT(error.what(), HasSubstr("invalid command"));
  }
  // gnuplot's print writes to standard error by default, so output there must not count as a
  // failure by itself.
  EXPECT_NO_THROW(run_gnuplot("print 'fine'\n"));
}

}  // namespace
}  // namespace adm1::io

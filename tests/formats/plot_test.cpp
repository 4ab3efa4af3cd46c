/*
 * Checks how results tables and measured data become a gnuplot script and, where gnuplot can be
 * found, a PNG or SVG file. The script tests need no gnuplot: they build a table in memory, pass
 * it to plot_script() or page_script() and search the returned text for exact fragments. The
 * drawing tests write a CSV into a temporary directory, plot it and look at the picture or at the
 * entries left there. MissingProgramIsNamed changes PATH for the whole process and puts it back,
 * because gnuplot_installed() reads it in other tests.
 */
#include "app/formats/plot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>

#include "model/layout.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {

using text::InputError;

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
  // Values are stored row after row in one vector, each row as wide as `columns`. Column 0 is the
  // time, so a signal sits at 1 + its layout index; without the 1 the value would land in the
  // neighbouring column.
  ResultsTable table;
  table.columns.emplace_back("time");
  for (std::size_t i = 0; i < model::kEffluentWidth; ++i) {
    table.columns.emplace_back(e::kSignals[i].name);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<double> row(table.columns.size(), 0.0);
    row[0] = static_cast<double>(r);
    row[1 + e::pH] = 7.0 + 0.01 * static_cast<double>(r);
    row[1 + e::q_gas_norm] = 2900.0;
    row[1 + e::p_gas_ch4] = 0.6;
    row[1 + e::p_gas_co2] = 0.4;
    row[1 + e::S_ac] = 0.2;
    row[1 + e::S_IN] = 0.13;
    row[1 + e::S_nh3] = 0.004;
    table.values.insert(table.values.end(), row.begin(), row.end());
  }
  return table;
}

void write_results(const std::filesystem::path& file, std::size_t rows) {
  const ResultsTable table = results(rows);
  // The writer adds the `time` column itself and refuses it among the names it is given, so the
  // first column is left off here and the time goes to write_row() apart from the rest of the row.
  ResultsWriter writer(file, {table.columns.begin() + 1, table.columns.end()});
  for (std::size_t r = 0; r < rows; ++r) {
    const std::span<const double> row(table.values.data() + r * table.columns.size(),
                                      table.columns.size());
    writer.write_row(row[0], row.subspan(1));
  }
  // Without commit() no file appears under the target name, and the plotting tests would have
  // nothing to read.
  writer.commit();
}

// Tries the PATH entries in turn for an executable `gnuplot`. With /usr/bin:/bin the first colon
// is at 8, so /usr/bin is tried, 9 characters are dropped and /bin is left; it has no colon, so
// the loop ends after that try. An unset PATH counts as not installed.
bool gnuplot_installed() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path dir(rest.substr(0, colon));
    if (::access((dir / "gnuplot").c_str(), X_OK) == 0) return true;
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
  EXPECT_EQ(gnuplot_quote("Faulturm \xc3\xa4.png"), "'Faulturm \xc3\xa4.png'");
}

// The first case pins the whole message and shows the newline printed as \x0a, which keeps the
// message on one line. Reaching ADD_FAILURE() means the name was quoted; an exception of another
// type is not caught here and fails the test too.
TEST(GnuplotQuote, RefusesWhatItCannot) {
  struct Case {
    std::string text;
    std::string message;
  };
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
    } catch (const text::InputError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
  }
}

TEST(PlotFormat, ComesFromTheExtension) {
  EXPECT_EQ(plot_format_for("a/b.png"), PlotFormat::png);
  EXPECT_EQ(plot_format_for("b.PNG"), PlotFormat::png);
  EXPECT_EQ(plot_format_for("b.svg"), PlotFormat::svg);
  for (const char* bad : {"b.pdf", "b", "png"}) {
    EXPECT_THROW(plot_format_for(bad), InputError) << bad;
  }
}

TEST(PlotScript, CarriesTheDataInlineAndTheOutputQuoted) {
  // Three rows at days 0, 1 and 2 give the x range [0:2]. The input and the output name both hold
  // a quote, so the doubled form is checked in the title and in `set output`.
  const std::string script =
      plot_script(results(3), "dir/run's.csv", "/o/it's.png", PlotFormat::png);
  EXPECT_THAT(script, HasSubstr("set terminal pngcairo"));
  EXPECT_THAT(script, HasSubstr("\nset output '/o/it''s.png'\n"));
  // time pH q_gas_norm CH4% S_ac S_pro S_bu S_va S_IN S_nh3 p_gas_h2 S_h2
  EXPECT_THAT(script, HasSubstr("\n$run0 << EOD\n0 7 2900 60 0.2 0 0 0 0.13 0.004 0 0\n1 7.01 "));
  EXPECT_THAT(script, HasSubstr("\nEOD\n"));
  EXPECT_THAT(script, HasSubstr("title 'ADM1 digester: run''s.csv'"));
  EXPECT_THAT(script, HasSubstr("set multiplot layout 3,2"));
  for (const char* label :
       {"'pH'", "'q_gas_norm (m3/d)'", "'methane (%)'", "'kg COD/m3'", "'time (d)'",
        "'S_IN (kmole nitrogen/m3)'", "'S_nh3 (kmole nitrogen/m3)'", "'p_gas_h2 (bar)'",
        "'S_h2 (kg COD/m3)'", "title 'Hydrogen'"}) {
    EXPECT_THAT(script, HasSubstr(label));
  }
  // Axes sized to the data; a quantity that stays at or above zero keeps
  // zero as its floor.
  EXPECT_THAT(script, HasSubstr("set xrange [0:2]\n"));
  // S_ac is 0.2 throughout and the other acids are 0, so a margin below the smallest value would
  // start the axis under zero.
  EXPECT_THAT(script, HasSubstr("set title 'Volatile fatty acids'\nset ylabel 'kg COD/m3'\n"
                                "unset logscale y\nset yrange [0:"));
  // gnuplot reads no file of ours.
  EXPECT_THAT(script, Not(HasSubstr("dir/run's.csv")));
  EXPECT_THAT(plot_script(results(1), "r.csv", "/o/a.svg", PlotFormat::svg),
              HasSubstr("set terminal svg"));
}

// Runs overlaid: a colour per run, the page titled by what the files say of
// their runs, the key naming each run and each curve once.
TEST(PlotPage, OverlaysRunsWithTheirLabels) {
  std::vector<PlotRun> runs{{results(2), "a/ode.csv", "first"}, {results(3), "b.csv", "second"}};
  // The scenario paths differ only in their directory, so the title shows `year.toml` once; the
  // models differ and both are listed.
  runs[0].table.notes = {{"model", "ode"}, {"scenario", "/x/year.toml"}};
  runs[1].table.notes = {{"model", "dae-ph"}, {"scenario", "/y/year.toml"}};
  const PlotScript page = page_script(runs, {}, "/o/a.png", PlotFormat::png);
  EXPECT_THAT(page.warnings, ::testing::IsEmpty());
  const std::string& script = page.text;
  EXPECT_THAT(script, HasSubstr("title 'ADM1 digester: scenario year.toml; models ode, dae-ph'"));
  EXPECT_THAT(script, HasSubstr("\n$run0 << EOD\n0 7 "));
  EXPECT_THAT(script, HasSubstr("\n$run1 << EOD\n0 7 "));
  // The first run is drawn first and wider, 2.5 against 1. Days 0 and 1 are the same in both runs,
  // and the broad line still shows on either side of the thin one that covers it.
  EXPECT_THAT(script, HasSubstr("plot $run0 using 1:2 axes x1y1 with lines lc rgb '#1f77b4' lw 2.5 "
                                "dt 1 title 'first', $run1 using 1:2 axes x1y1 with lines lc rgb "
                                "'#d62728' lw 1 dt 1 title 'second'\n"));
  EXPECT_THAT(script,
              HasSubstr("keyentry with lines lc rgb 'black' dt 2 title 'propionate S_pro'"));
  EXPECT_THAT(script, HasSubstr("keyentry with lines lc rgb '#d62728' lw 1 title 'second'"));
  EXPECT_THAT(script, HasSubstr("set xrange [0:2]\n"));
}

TEST(PlotPage, DrawsTheChosenPanelsAndVariablesInTheWindow) {
  ResultsTable table;
  table.columns = {"time", "pH", "x", "y", "S_ac"};
  // Four rows of five values, for days 0 to 3. The extremes of x, -9 and 9, lie outside the
  // window, so an axis sized before the rows are cut would come out too wide.
  table.values = {0, 7, -9, 5, 0.1, 1, 7, -1, 6, 0.2, 2, 7, 0, 7, 0.3, 3, 7, 9, 9, 0.4};
  const PlotChoice choice{.panels = {"ph"}, .vars = {"x+y", "S_ac"}, .from = 0.5, .to = 2.5};
  const PlotScript page = page_script({{table, "t.csv", "t"}}, choice, "/o/a.png", PlotFormat::png);
  const std::string& script = page.text;
  EXPECT_THAT(script, HasSubstr("set multiplot layout 2,2"));
  // time, then pH, x, y, S_ac: only the rows inside the window
  EXPECT_THAT(script, HasSubstr("$run0 << EOD\n1 7 -1 6 0.2\n2 7 0 7 0.3\nEOD\n"));
  EXPECT_THAT(script, HasSubstr("set xrange [0.5:2.5]\n"));
  EXPECT_THAT(script, HasSubstr("t = 0.5 to 2.5 d'"));
  // In the window x and y run from -1 to 7. A twentieth of that span of 8, which is 0.4, is added
  // at both ends and gives [-1.4:7.4]. Neither name has a known unit, so the axis label stays
  // empty.
  EXPECT_THAT(
      script,
      HasSubstr("set title 'x, y'\nset ylabel ''\nunset logscale y\nset yrange [-1.4:7.4]\n"));
  // A constant curve has no span to take a margin from, so the margin is a twentieth of the value:
  // 0.35 at pH 7.
  EXPECT_THAT(
      script,
      HasSubstr("set title 'pH'\nset ylabel 'pH'\nunset logscale y\nset yrange [6.65:7.35]\n"));
  EXPECT_THAT(script, HasSubstr("set title 'S_ac'\nset ylabel 'S_ac (kg COD/m3)'\n"
                                "unset logscale y\n"));
  // Positive values over four decades or more: a logarithmic axis.
  ResultsTable wide;
  wide.columns = {"time", "p_gas_h2"};
  // These values span five decades. On a logarithmic axis the margin is a factor of 1.5 at both
  // ends: 1e-5 / 1.5 = 6.67e-6 and 1 * 1.5 = 1.5.
  wide.values = {0, 1e-5, 1, 1};
  EXPECT_THAT(page_script({{wide, "w.csv", "w"}},
                          {.panels = {}, .vars = {"p_gas_h2"}, .from = {}, .to = {}}, "/o/a.png",
                          PlotFormat::png)
                  .text,
              HasSubstr("set logscale y\nset yrange [6.6666666666666675e-06:1.5]\n"));
  EXPECT_THAT(page.warnings, ::testing::IsEmpty());
}

// A year sampled every minute is half a million rows; the picture shows a
// few thousand points a curve. The script stays small, and a single spike
// and a single dip among them are still drawn, as are the first and last rows.
TEST(PlotPage, ThinsLongRunsButKeepsEveryPeak) {
  ResultsTable table;
  table.columns = {"time", "x"};
  constexpr std::size_t kRows = 500000;
  for (std::size_t r = 0; r < kRows; ++r) {
    // All but two rows stay between 1 and 1.000006, so thinning by a fixed stride could drop both
    // peaks. The last row, 499999, is 3 modulo 7, hence the 1.000003 expected at the end.
    const double x = r == 123457   ? 99.0
                     : r == 400001 ? -99.0
                                   : 1.0 + 1e-6 * static_cast<double>(r % 7);
    table.values.push_back(static_cast<double>(r));
    table.values.push_back(x);
  }
  const PlotScript page =
      page_script({{table, "t.csv", "t"}}, {.panels = {}, .vars = {"x"}, .from = {}, .to = {}},
                  "/o/a.png", PlotFormat::png);
  const std::string& script = page.text;
  EXPECT_LT(script.size(), std::size_t{1} << 18);
  // Found, not printed: the script is long.
  for (const char* kept :
       {"\n123457 99\n", "\n400001 -99\n", "$run0 << EOD\n0 1\n", "\n499999 1.000003\nEOD\n"}) {
    EXPECT_NE(script.find(kept), std::string::npos) << kept;
  }
}

TEST(PlotPage, SaysWhatItLeavesOutAndRefusesWhatItCannotDraw) {
  const ResultsTable base = results(2);
  // Rows lie one after another, so a new column cannot simply be appended to `values`: they are
  // rebuilt with 0.5 behind each row of the base table.
  ResultsTable with_h2 = base;
  with_h2.columns.emplace_back("S_h2_in");
  with_h2.values.clear();
  const std::size_t width = base.columns.size();
  for (std::size_t r = 0; r < base.rows(); ++r) {
    const auto row = base.values.begin() + static_cast<long>(r * width);
    with_h2.values.insert(with_h2.values.end(), row, row + static_cast<long>(width));
    with_h2.values.push_back(0.5);
  }
  const std::vector<PlotRun> runs{{results(2), "ode.csv", "ode"}, {with_h2, "h2.csv", "h2"}};
  const PlotScript page = page_script(
      runs, {.panels = {}, .vars = {"S_h2_in"}, .from = {}, .to = {}}, "/o/a.png", PlotFormat::png);
  // One file with the column is enough to draw it, and the other earns a warning. A name that no
  // file has is an error, as the `nothing` case below shows.
  EXPECT_THAT(page.warnings, ElementsAre("ode.csv has no column `S_h2_in`; its curve is left out"));
  const PlotScript late = page_script(runs, {.panels = {"ph"}, .vars = {}, .from = 0.5, .to = {}},
                                      "/o/a.png", PlotFormat::png);
  EXPECT_THAT(late.warnings, ::testing::IsEmpty());
  EXPECT_THAT(late.text, HasSubstr("with points pt 7"));  // one row left: a point

  struct Bad {
    PlotChoice choice;
    std::string message;
  };
  // Empty braces leave an end of the window open. Both runs end at day 1, so a start at day 5
  // leaves no rows in either. NaN has its own case because comparisons with it are false, so an
  // order check such as `from` against `to` cannot be relied on to catch it.
  const std::vector<Bad> bad{
      {{.panels = {"ammonia"}, .vars = {}, .from = {}, .to = {}},
       "--panel: no panel 'ammonia'; choose ph, biogas, methane, vfa, nitrogen, hydrogen"},
      {{.panels = {}, .vars = {"nothing"}, .from = {}, .to = {}},
       "no results file has a column `nothing`"},
      {{.panels = {}, .vars = {"pH+"}, .from = {}, .to = {}}, "--vars: 'pH+' has an empty name"},
      {{.panels = {}, .vars = {}, .from = 2, .to = 1}, "--from 2 is not before --to 1"},
      {{.panels = {}, .vars = {}, .from = {}, .to = std::nan("")}, "--to must be a time in days"},
      {{.panels = {}, .vars = {}, .from = 5, .to = {}},
       "no results file has rows in the time window"},
  };
  for (const Bad& b : bad) {
    try {
      page_script(runs, b.choice, "/o/a.png", PlotFormat::png);
      ADD_FAILURE() << b.message;
    } catch (const text::InputError& error) {
      EXPECT_THAT(error.what(), HasSubstr(b.message));
    }
  }
  // Only long.csv, with days 0 to 8, reaches day 4. While one file still has rows, the other is
  // dropped with a warning; the error above is for a window that leaves none.
  const PlotScript one_out =
      page_script({runs[0], {results(9), "long.csv", "long"}},
                  {.panels = {"ph"}, .vars = {}, .from = 4, .to = {}}, "/o/a.png", PlotFormat::png);
  EXPECT_THAT(one_out.warnings,
              ElementsAre("ode.csv has no rows in the time window; it is left out"));
}

MeasuredData measured_data(const std::string& csv) {
  return parse_measured_data(csv, "m.csv", {}, UnitConverter{});
}

// Measured points over the lines: on the panel that draws their column, in
// its unit, else on a panel of their own; what the page cannot show named.
TEST(PlotPage, DrawsMeasuredPointsOverTheLines) {
  // An empty field means no measurement at that time, so each column has its own list of points.
  // The blocks are numbered by column, from $data0 for pH to $data4 for S_nh3.
  const MeasuredData data = measured_data(
      "time,pH,S_ac [mg/L],methane_fraction [%],q_biogas_dry_normal,S_nh3\n"
      "0,7.1,150,,2500,\n"
      "1.5,,180,61,,0.004\n"
      "9,7.2,,,,\n");
  const std::vector<PlotRun> runs{{results(3), "r.csv", "r"}};
  // The six default panels and one for q_biogas_dry_normal make seven, which takes four rows of
  // two. The run ends at day 2, but the last measurement, at day 9, sets the end of the time axis.
  const PlotScript page = page_script(runs, {}, "/o/a.png", PlotFormat::png, &data);
  EXPECT_THAT(page.warnings, ::testing::IsEmpty());
  const std::string& script = page.text;
  EXPECT_THAT(script, HasSubstr("\n$data0 << EOD\n0 7.1\n9 7.2\nEOD\n"));
  // 150 mg/L is 0.15 kg/m3, the unit of the panel, so points and line share one scale.
  EXPECT_THAT(script, HasSubstr("\n$data1 << EOD\n0 0.15\n1.5 0.18\nEOD\n"));
  EXPECT_THAT(script, HasSubstr("\n$data2 << EOD\n1.5 61\nEOD\n"));  // a fraction, in %
  EXPECT_THAT(script, HasSubstr("$data0 using 1:2 axes x1y1 with points pt 7 ps 0.7 lc rgb "
                                "'black' title 'measured pH'"));
  EXPECT_THAT(script, HasSubstr("$data4 using 1:2 axes x1y2 with points"));  // S_nh3: right
  // The plant figure no panel draws gets its own, without a line.
  EXPECT_THAT(script, HasSubstr("set multiplot layout 4,2"));
  EXPECT_THAT(script, HasSubstr("set title 'q_biogas_dry_normal'\nset ylabel "
                                "'q_biogas_dry_normal (m3/d)'\n"));
  EXPECT_THAT(script, HasSubstr("plot $data3 using 1:2 axes x1y1 with points"));
  // The time axis reaches the last measurement.
  EXPECT_THAT(script, HasSubstr("set xrange [0:9]\n"));

  // From day 0.5 on, the pH point at day 0 goes and the one at day 9 stays. q_biogas_dry_normal
  // was measured on day 0 alone, so its warning is about the window and not about the panels. The
  // warnings follow the order of the columns.
  const PlotScript chosen = page_script(runs, {.panels = {"ph"}, .vars = {}, .from = 0.5, .to = {}},
                                        "/o/a.png", PlotFormat::png, &data);
  EXPECT_THAT(
      chosen.warnings,
      ElementsAre("m.csv: the measured S_ac is on none of the chosen panels; it is left out",
                  "m.csv: the measured methane_fraction is on none of the chosen panels; "
                  "it is left out",
                  "m.csv: the measured q_biogas_dry_normal has no values in the time "
                  "window; it is left out",
                  "m.csv: the measured S_nh3 is on none of the chosen panels; it is left "
                  "out"));
  EXPECT_THAT(chosen.text, HasSubstr("\n$data0 << EOD\n9 7.2\nEOD\n"));
}

TEST(Plot, DrawsAMeasuredDataFileAndRefusesItAsTheOutput) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  const TempDir dir;
  write_results(dir / "run.csv", 5);
  // Semicolons between fields, decimal commas and day.month.year dates have to be understood
  // without a hint, since the options beside the path are left empty.
  write_file(dir / "m.csv", "Date;pH\n01.03.2024;7,1\n03.03.2024;7,05\n");
  const MeasuredFile data{dir / "m.csv", {}};
  EXPECT_THAT(plot_results_files({dir / "run.csv"}, {}, {}, dir / "p.png", data),
              ::testing::IsEmpty());
  EXPECT_EQ(read_file(dir / "p.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  try {
    // Output and measured data are the same path here. The extension is one that plots accept, so
    // the format gives no reason to refuse it.
    plot_results_files({dir / "run.csv"}, {}, {}, dir / "m.svg", MeasuredFile{dir / "m.svg", {}});
    ADD_FAILURE() << "the plot was drawn over its data";
  } catch (const InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr("measured-data file"));
  }
  EXPECT_THAT(dir.entries(), ::testing::UnorderedElementsAre("run.csv", "m.csv", "p.png"));
}

TEST(PlotScript, NamesAMissingColumnAndAnEmptyTable) {
  ResultsTable table = results(2);
  table.columns[1 + e::S_pro] = "other";
  try {
    plot_script(table, "r.csv", "/o/a.png", PlotFormat::png);
    ADD_FAILURE();
  } catch (const text::InputError& error) {
    EXPECT_THAT(error.what(), HasSubstr("r.csv: no column `S_pro`, which the plot needs"));
  }
  EXPECT_THROW(plot_script(results(0), "r.csv", "/o/a.png", PlotFormat::png), InputError);
}

TEST(PlotScript, UndefinedMethaneFractionIsAGapNotAZero) {
  ResultsTable table = results(1);
  // Methane over methane plus carbon dioxide is now 0/0. gnuplot leaves a NaN out of the curve,
  // where a 0 would be drawn as a real drop to no methane.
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
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  plot_results_file(dir / "run.csv", dir / "run.svg");
  EXPECT_THAT(read_file(dir / "run.svg"), HasSubstr("<svg"));
  EXPECT_THAT(dir.entries(), ::testing::UnorderedElementsAre("run.csv", "run.png", "run.svg"));
}

// A name that a shell or a careless script would run: gnuplot must take it
// as a plain name.
TEST(Plot, HostileOutputNameIsJustAName) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  const TempDir dir;
  write_results(dir / "run.csv", 5);
  // Backquotes and $( ) are what a shell expands; the single quote would end gnuplot's string and
  // let the `system` behind it run. The name has no slash, so it is one directory entry, and it
  // ends in .png, so a format is found.
  const std::string name = "x`touch bq`$(touch dollar)'q'; system 'touch sys'.png";
  plot_results_file(dir / "run.csv", dir / name);
  EXPECT_THAT(dir.entries(), ::testing::UnorderedElementsAre("run.csv", name));
}

TEST(Plot, OverlaysFilesNamedByTheirStems) {
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed";
  const TempDir dir;
  write_results(dir / "a.csv", 5);
  write_results(dir / "b.csv", 7);
  // An empty label list is allowed; any other has to match the number of files, as the refusal of
  // one label for two files shows below.
  EXPECT_THAT(plot_results_files({dir / "a.csv", dir / "b.csv"}, {}, {}, dir / "ab.png"),
              ::testing::IsEmpty());
  EXPECT_GT(read_file(dir / "ab.png").size(), 1000U);
  try {
    plot_results_files({dir / "a.csv", dir / "b.csv"}, {"only one"}, {}, dir / "ab.png");
    ADD_FAILURE();
  } catch (const text::InputError& error) {
    EXPECT_THAT(error.what(), HasSubstr("--label: 1 labels for 2 results files"));
  }
}

TEST(Plot, FailureLeavesAnOlderPlotAlone) {
  // There is no skip for a missing gnuplot: the calls fail on a missing column, a missing file, an
  // unknown extension and a newline in the name, and each InputError has to come before the
  // program is needed.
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
  // Copied into a string because setenv() may invalidate what getenv() returned. The checks below
  // do not end the test when they fail, so the line that restores PATH is still reached.
  const std::string path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  try {
    run_gnuplot("print 1\n");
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
    // The first command is good and the second is not, so gnuplot starts and then stops with
    // status 1. Its own words must reach the caller in the exception.
    run_gnuplot("print 'fine'\nno_such_command 1\n");
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), StartsWith("gnuplot failed (exit status 1)"));
    EXPECT_THAT(error.what(), HasSubstr("invalid command"));
  }
  EXPECT_NO_THROW(run_gnuplot("print 'fine'\n"));
}

}  // namespace
// A start state away from the run's level may not squash the axis: the
// range follows the run after its start-up, and the title says the start-up
// goes beyond it. A window the user chose is drawn whole.
TEST(PlotPage, TheStartUpDoesNotSquashTheAxes) {
  ResultsTable table;
  table.columns = {"time", "S_ac"};
  for (int t = 0; t <= 100; ++t) {
    table.values.push_back(t);
    // After day 0 the values lie between 1 and 1.06. A twentieth of that span is 0.003, hence an
    // axis from 0.997 to 1.063; the 50 on day 0 would have flattened everything else.
    table.values.push_back(t == 0 ? 50.0 : 1.0 + 0.01 * (t % 7));
  }
  const std::string script =
      page_script({{table, "t.csv", "t"}}, {.panels = {}, .vars = {"S_ac"}, .from = {}, .to = {}},
                  "/o/a.png", PlotFormat::png)
          .text;
  EXPECT_THAT(script, HasSubstr("set title 'S_ac (start-up beyond the axis)'"));
  EXPECT_THAT(script, HasSubstr("unset logscale y\nset yrange [0.997:1.06"));
  // A start of 0.0 selects the same rows as no window at all. Being given is what counts: it turns
  // the start-up rule off, and the title loses its addition.
  const std::string window =
      page_script({{table, "t.csv", "t"}}, {.panels = {}, .vars = {"S_ac"}, .from = 0.0, .to = {}},
                  "/o/a.png", PlotFormat::png)
          .text;
  EXPECT_THAT(window, HasSubstr("set title 'S_ac'\n"));
}

// The default page says what the biogas flow is, and a missing column gets
// the figure or state it was likely meant to be.
TEST(PlotPage, SaysWhatAFlowIsAndSuggestsAMissingColumn) {
  const ResultsTable table = results(3);
  EXPECT_THAT(plot_script(table, "r.csv", "/o/a.png", PlotFormat::png),
              HasSubstr("Biogas flow q_gas_norm: wet, at T_op and atmospheric pressure (not "
                        "normal conditions)"));
  // Returns the error text for one variable, or `no error`, so a page built without complaint
  // shows up as a failed match.
  const auto message = [&](const std::string& var) {
    try {
      (void)page_script({{table, "r.csv", "r"}},
                        {.panels = {}, .vars = {var}, .from = {}, .to = {}}, "/o/a.png",
                        PlotFormat::png);
    } catch (const text::InputError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // A known figure that the table lacks is suggested together with the option that adds it; the
  // swapped letters in q_gas_nrom lead to a column the table does have.
  EXPECT_THAT(message("q_ch4"), HasSubstr("did you mean the plant figure 'q_ch4_normal'? The "
                                          "results have it when written with --figures"));
  EXPECT_THAT(message("q_gas_nrom"), HasSubstr("did you mean 'q_gas_norm'?"));
}

}  // namespace adm1::formats

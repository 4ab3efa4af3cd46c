// The fit report as a reader sees it: the columns of the names we have stay
// where they were, and a name longer than its column widens the column
// rather than being cut or pushing the figures after it out of line.
#include "app/studies/fit_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;

// Fills a report by hand, with no fit run, so that only the three names differ between the tests
// and a shift in the layout can come from nothing else. Each interval is the value plus and minus
// two errors: 0.5 with an error of 0.01 gives the [0.48, 0.52] that the first test expects in
// print.
FitReport two_parameters(const std::string& first, const std::string& second,
                         const std::string& series) {
  FitReport r;
  const auto estimate = [](const std::string& name, const char* unit, double value, double error) {
    ParameterEstimate e;
    e.name = name;
    e.unit = unit;
    e.value = value;
    e.std_error = error;
    e.ci95_low = value - 2.0 * error;
    e.ci95_high = value + 2.0 * error;
    return e;
  };
  r.parameters = {estimate(first, "1/d", 0.5, 0.01), estimate(second, "kg COD/m3", 2.0, 0.1)};
  r.correlation = {{1.0, -0.25}, {-0.25, 1.0}};
  r.series = {{.name = series, .unit = "kg COD/m3", .points = 12, .rmse = 0.003, .r2 = 0.97}};
  r.values = 12;
  r.degrees_of_freedom = 10;
  r.starts = 1;
  r.reached_best = 1;
  r.runs = 20;
  r.wall_seconds = 1.25;
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line ends, so the text's last newline adds no empty line and the lengths
  // compared below are those of the visible text.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line that starts with `start`, after the line that is `section`.
std::string line_in(const std::vector<std::string>& lines, const std::string& section,
                    const std::string& start) {
  // An empty `section` searches from the first line. Otherwise the search opens at the line equal
  // to the whole heading, which keeps a parameter's row in the table apart from its row under
  // Correlation.
  bool inside = section.empty();
  for (const std::string& line : lines) {
    if (line == section) inside = true;
    if (inside && line.rfind(start, 0) == 0) return line;
  }
  // This failure does not stop the test: the caller goes on with an empty line.
  ADD_FAILURE() << "no line " << start << " after " << section;
  return {};
}

// Where `word` ends in `line`.
std::size_t end_of(const std::string& line, const std::string& word) {
  // Takes the first occurrence and returns the position one past its last character, which is the
  // same for all entries of a right-aligned column whatever their lengths.
  const std::size_t at = line.find(word);
  EXPECT_NE(at, std::string::npos) << word << " in " << line;
  return at == std::string::npos ? 0 : at + word.size();
}

TEST(FitReportText, KeepsItsColumnsForShortNames) {
  const std::string text = report_text(two_parameters("k_dis", "k_m_ac", "S_ac"));
  const auto lines = lines_of(text);
  EXPECT_EQ(line_in(lines, "", "  parameter"),
            "  parameter               value    std_error               95% interval  unit");
  EXPECT_EQ(line_in(lines, "", "  k_dis"),
            "  k_dis                     0.5         0.01               [0.48, 0.52]  1/d");
  // Three blanks pick out the row of column names, as a parameter's own row has its name after
  // two.
  EXPECT_EQ(line_in(lines, "Correlation", "   "), "                        k_dis     k_m_ac");
  EXPECT_EQ(line_in(lines, "Correlation", "  k_m_ac"), "  k_m_ac                -0.25          1");
  EXPECT_EQ(line_in(lines, "Series", "  S_ac"),
            "  S_ac                    12 points  RMSE 0.003 kg COD/m3  R2 0.97");
  EXPECT_THAT(text, HasSubstr("Starts 1, 1 reached the best; 20 runs in 1.25 s\n"));
}

TEST(FitReportText, WidensAColumnForALongNameAndKeepsTheFiguresInLine) {
  const std::string first = "first_digester.k_dis_of_the_composites";
  const std::string second = "k_m_ac";
  const std::string series = "second_digester.S_ac_in_the_effluent_sampled";
  const auto lines = lines_of(report_text(two_parameters(first, second, series)));

  const std::string header = line_in(lines, "", "  parameter");
  // The blank after the name makes the search miss a name that was cut or that runs into its
  // value.
  const std::string long_row = line_in(lines, "", "  " + first + " ");
  const std::string short_row = line_in(lines, "", "  " + second + " ");
  EXPECT_EQ(end_of(long_row, "0.5"), end_of(header, "value"));
  EXPECT_EQ(end_of(short_row, "2"), end_of(header, "value"));
  // Units are aligned on the left, so ends differ by length: "1/d" has three characters and "unit"
  // four, hence the one taken off.
  EXPECT_EQ(end_of(long_row, "1/d"), end_of(header, "unit") - 1);

  // Correlation: whole names over columns as wide as the longest.
  const std::string names = line_in(lines, "Correlation", "   ");
  const std::string row = line_in(lines, "Correlation", "  " + second + " ");
  EXPECT_THAT(names, HasSubstr(" " + first));
  EXPECT_EQ(end_of(row, "-0.25"), end_of(names, first));
  // The second column is the last, so equal lengths mean that its figure ends where its name does.
  EXPECT_EQ(row.size(), names.size());

  EXPECT_THAT(line_in(lines, "Series", "  " + series + " "), HasSubstr(" 12 points  RMSE 0.003"));
}

}  // namespace
}  // namespace adm1::studies

// The reading half of results files, for plots and comparisons.
#include <algorithm>
#include <string>

#include "app/io/csv_rows.hpp"
#include "app/io/input_error.hpp"
#include "app/io/results_csv.hpp"
#include "app/io/text_file.hpp"

namespace adm1::io {
namespace {

// Gives messages the form `run.csv:7: ...`, so that the user can go straight to the line.
[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string& what) {
  throw InputError(std::string(name) + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

// The match is exact, including case. The parser refuses duplicates, so the first hit is the only
// one, and its position is the column number that value() takes.
std::optional<std::size_t> ResultsTable::column(std::string_view name) const {
  const auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - columns.begin());
}

ResultsTable parse_results_csv(std::string_view text, std::string_view display_name) {
  const std::vector<CsvRow> rows = parse_csv_rows(text, display_name);
  // Needed before front() below. A header without rows is accepted and gives a table with rows()
  // == 0, which plot_script refuses on its own.
  if (rows.empty()) throw InputError(std::string(display_name) + ": the results file is empty");
  ResultsTable table;
  const CsvRow& header = rows.front();
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string& name = header.fields[c];
    // With two columns of one name, column() would find the first and silently hide the second.
    if (std::find(table.columns.begin(), table.columns.end(), name) != table.columns.end()) {
      fail(display_name, header.line,
           "column " + std::to_string(c + 1) + " " + shown(name) + " appears twice");
    }
    table.columns.push_back(name);
  }
  // Callers depend on this: the plot reads the time as column 0 without looking it up.
  if (table.columns.front() != "time") {
    fail(display_name, header.line,
         "the first column is " + shown(table.columns.front()) +
             ", not `time`: this is not a results file of adm1");
  }
  const std::size_t width = table.columns.size();
  // The header row holds no values: 101 rows of 12 fields need room for 100 * 12 = 1200 doubles.
  table.values.reserve((rows.size() - 1) * width);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    // The values lie in one flat array, where cell (r, c) is at r * width + c. One short row would
    // shift every value after it.
    if (row.fields.size() != width) {
      fail(display_name, row.line,
           "the row has " + std::to_string(row.fields.size()) + " fields, the header " +
               std::to_string(width));
    }
    for (std::size_t c = 0; c < width; ++c) {
      // Numbers and names in the message count columns from 1, as a person would in the file.
      const std::optional<double> value = parse_double(row.fields[c]);
      if (!value) {
        fail(display_name, row.line,
             "column " + std::to_string(c + 1) + " " + shown(table.columns[c]) + ": " +
                 shown(row.fields[c]) + " is not a number");
      }
      table.values.push_back(*value);
    }
  }
  return table;
}

ResultsTable read_results_csv(const std::filesystem::path& file) {
  return parse_results_csv(read_text_file(file, "results file"), file.string());
}

}  // namespace adm1::io

// The reading half of results files, for plots and comparisons.
#include <algorithm>
#include <cctype>
#include <string>

#include "app/formats/column_units.hpp"
#include "app/formats/csv_rows.hpp"
#include "app/formats/results_csv.hpp"
#include "app/formats/text_file.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::shown;

namespace {

[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string& what) {
  throw InputError(std::string(name) + ":" + std::to_string(line) + ": " + what);
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

bool is_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// Takes the "#" lines before the header out of `text` as notes, leaving each
// an empty line so that every later line keeps its number.
std::string without_notes(std::string_view text,
                          std::vector<std::pair<std::string, std::string>>& notes) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string rest;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = std::min(text.find('\n', begin), text.size());
    const std::string line = trimmed(text.substr(begin, newline - begin));
    if (!line.empty() && line.front() != '#') break;  // the header
    if (!line.empty()) {
      const std::string_view body = std::string_view(line).substr(1);
      const std::size_t colon = body.find(':');
      const std::string key = colon == std::string_view::npos ? "" : trimmed(body.substr(0, colon));
      if (is_word(key)) {
        notes.emplace_back(key, trimmed(body.substr(colon + 1)));
      } else {
        notes.emplace_back("", trimmed(body));
      }
    }
    rest += '\n';
    begin = newline + 1;
  }
  if (begin < text.size()) rest += text.substr(begin);
  return rest;
}

}  // namespace

std::string ResultsTable::note(std::string_view key) const {
  for (const auto& [k, value] : notes) {
    if (k == key) return value;
  }
  return {};
}

std::optional<std::size_t> ResultsTable::column(std::string_view name) const {
  const auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - columns.begin());
}

ResultsTable parse_results_csv(std::string_view text, std::string_view display_name) {
  check_text_size(text, display_name, "results file", kMaxResultsBytes);
  ResultsTable table;
  const std::vector<CsvRow> rows = parse_csv_rows(without_notes(text, table.notes), display_name);
  if (rows.empty()) throw InputError(std::string(display_name) + ": the results file is empty");
  const CsvRow& header = rows.front();
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string& name = header.fields[c];
    if (std::find(table.columns.begin(), table.columns.end(), name) != table.columns.end()) {
      fail(display_name, header.line,
           "column " + std::to_string(c + 1) + " " + shown(name) + " appears twice");
    }
    table.columns.push_back(name);
  }
  if (table.columns.front() != "time") {
    fail(display_name, header.line,
         "the first column is " + shown(table.columns.front()) +
             ", not `time`: this is not a results file of adm1");
  }
  const std::size_t width = table.columns.size();
  std::size_t first_row = 1;
  if (rows.size() > 1 && !rows[1].fields.empty() && !parse_double(rows[1].fields.front())) {
    const CsvRow& units = rows[1];
    if (units.fields.size() != width) {
      fail(display_name, units.line,
           "the units row has " + std::to_string(units.fields.size()) + " fields, the header " +
               std::to_string(width));
    }
    if (units.fields.front() != kTimeUnit) {
      fail(display_name, units.line,
           "the unit of `time` is " + shown(units.fields.front()) +
               "; results times are in days, `d`");
    }
    table.units = units.fields;
    first_row = 2;
  } else {
    for (const std::string& name : table.columns) {
      table.units.emplace_back(column_unit(name).value_or(""));
    }
  }
  table.values.reserve((rows.size() - first_row) * width);
  for (std::size_t r = first_row; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.fields.size() != width) {
      fail(display_name, row.line,
           "the row has " + std::to_string(row.fields.size()) + " fields, the header " +
               std::to_string(width));
    }
    for (std::size_t c = 0; c < width; ++c) {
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
  return parse_results_csv(read_text_file(file, "results file", kMaxResultsBytes), file.string());
}

}  // namespace adm1::formats

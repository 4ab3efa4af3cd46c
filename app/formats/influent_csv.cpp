#include "app/formats/influent_csv.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/formats/csv_rows.hpp"
#include "app/formats/text_file.hpp"
#include "model/names.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using scenarios::InfluentTable;
using text::InputError;
using text::number_text;
using text::shown;

namespace {

constexpr std::string_view kTime = "time";

[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string& what) {
  throw InputError(std::string(name) + ":" + std::to_string(line) + ": " + what);
}

// "column 3 (X_ch)": users count columns from 1 and look for the name.
std::string column_text(std::size_t column, std::string_view header) {
  return "column " + std::to_string(column + 1) + " (" + std::string(header) + ")";
}

std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A spreadsheet set to semicolons gives one long name.
std::string unknown_column_hint(std::string_view field) {
  return field.find(';') != std::string::npos
             ? "; columns are separated by commas, not semicolons"
             : "; the columns are `time` and influent names such as Q_D, S_su, X_ch";
}

// Why a row's time cannot follow the rows before it: times fall, or a
// step (two rows at one time) gets a third row.
std::optional<std::string> time_order_fault(const std::vector<double>& times, double t) {
  const std::size_t n = times.size();
  if (n > 0 && t < times.back()) {
    return "time " + number_text(t) + " d does not follow " + number_text(times.back()) +
           " d of the row before; times must increase (two rows at one time make a step)";
  }
  if (n > 1 && t == times[n - 1] && t == times[n - 2]) {
    return "a third row at time " + number_text(t) +
           " d; a step takes two rows, the values before it and after it";
  }
  return std::nullopt;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The separator of the header line: a tab or a semicolon where they
// outnumber the commas (a spreadsheet set to a decimal comma writes
// semicolons), else a comma. Quoted text does not count.
char detect_delimiter(std::string_view text) {
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  std::size_t tabs = 0;
  bool quoted = false;
  bool seen_text = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') {
      if (seen_text) break;  // blank lines before the header do not count
      continue;
    }
    if (c != ' ' && c != '\r') seen_text = true;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (tabs > 0 && tabs >= semicolons && tabs >= commas) return '\t';
  if (semicolons > 0 && semicolons >= commas) return ';';
  return ',';
}

// A number as the file writes it; with decimal commas "0,5" is 0.5 (and
// "1.234,5", a grouped thousand, no number at all).
std::optional<double> number_in(std::string_view field, bool decimal_comma) {
  if (!decimal_comma || field.find(',') == std::string_view::npos) return parse_double(field);
  if (field.find('.') != std::string_view::npos) return std::nullopt;
  std::string copy(field);
  std::replace(copy.begin(), copy.end(), ',', '.');
  return parse_double(copy);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A unit as spreadsheets write it, reduced so that spellings of one unit
// compare equal: "[kmol N/m³]" and "kmole nitrogen/m3" alike.
std::string unit_key(std::string_view unit) {
  std::string key = lower(trimmed(unit));
  if (key.size() >= 2 &&
      ((key.front() == '[' && key.back() == ']') || (key.front() == '(' && key.back() == ')'))) {
    key = trimmed(std::string_view(key).substr(1, key.size() - 2));
  }
  std::erase(key, ' ');
  replace_all(key, "\xc2\xb3", "3");  // superscript three
  replace_all(key, "kmole", "kmol");
  replace_all(key, "nitrogen", "n");
  replace_all(key, "carbon", "c");
  replace_all(key, "degreescelsius", "degc");
  replace_all(key,
              "\xc2\xb0"
              "c",
              "degc");  // degree sign
  return key;
}

bool same_unit(std::string_view given, std::string_view expected) {
  return unit_key(given) == unit_key(expected);
}

bool is_time_unit(std::string_view unit) {
  const std::string key = unit_key(unit);
  return key == "d" || key == "day" || key == "days";
}

bool all_empty(const CsvRow& row, std::size_t from = 0) {
  for (std::size_t c = from; c < row.fields.size(); ++c) {
    if (!trimmed(row.fields[c]).empty()) return false;
  }
  return true;
}

struct Header {
  std::vector<std::string> names;  // as in the file, trimmed
  std::size_t time_column = 0;
  std::vector<model::influent::Index> columns;  // for every column but time
};

Header read_header(const CsvRow& row, std::string_view name) {
  Header header;
  std::optional<std::size_t> time_column;
  // A spreadsheet that once had wider rows leaves empty columns behind.
  std::size_t width = row.fields.size();
  while (width > 1 && trimmed(row.fields[width - 1]).empty()) --width;
  for (std::size_t c = 0; c < width; ++c) {
    std::string field = trimmed(row.fields[c]);
    const bool is_time = lower(field) == kTime;
    const auto earlier =
        std::find_if(header.names.begin(), header.names.end(), [&](const std::string& other) {
          return other == field || (is_time && lower(other) == kTime);
        });
    if (earlier != header.names.end()) {
      fail(name, row.line,
           column_text(c, field) + " repeats column " +
               std::to_string(earlier - header.names.begin() + 1) +
               "; every column must have its own name");
    }
    if (is_time) {
      time_column = c;
    } else {
      const auto index = model::find_signal(model::influent::kSignals, field);
      if (!index) {
        fail(name, row.line,
             "column " + std::to_string(c + 1) + ": unknown name " + shown(field) +
                 unknown_column_hint(field));
      }
      header.columns.push_back(static_cast<model::influent::Index>(*index));
    }
    header.names.push_back(std::move(field));
  }
  if (!time_column) {
    fail(name, row.line,
         "no `time` column (d) in the header " + shown(row.fields.front()) +
             (row.fields.size() > 1 ? ",..." : ""));
  }
  header.time_column = *time_column;
  return header;
}

// The fields of a row beyond the header's last name must be empty.
void check_width(const CsvRow& row, std::size_t width, std::string_view name,
                 std::string_view what) {
  if (row.fields.size() < width) {
    fail(name, row.line,
         std::string(what) + " has " + std::to_string(row.fields.size()) + " fields, the header " +
             std::to_string(width));
  }
  if (!all_empty(row, width)) {
    fail(name, row.line,
         std::string(what) + " has " + std::to_string(row.fields.size()) + " fields, the header " +
             std::to_string(width) + ", and the ones beyond are not empty");
  }
}

// A units row: checked against the elements' units, noted where they differ.
void read_units(const CsvRow& row, const Header& header, std::string_view name,
                InfluentTable& table) {
  const std::size_t width = header.names.size();
  check_width(row, width, name, "the units row");
  std::size_t next_column = 0;
  for (std::size_t c = 0; c < width; ++c) {
    const std::string unit = trimmed(row.fields[c]);
    if (c == header.time_column) {
      if (!unit.empty() && !is_time_unit(unit)) {
        fail(name, row.line,
             column_text(c, header.names[c]) + ": the unit " + shown(unit) +
                 " of time; times are in days, `d`");
      }
      continue;
    }
    const model::Signal& signal = model::influent::kSignals[header.columns[next_column++]];
    if (unit.empty() || same_unit(unit, signal.unit)) continue;
    table.notes.push_back({row.line, "the units row gives " + shown(unit) + " for " +
                                         std::string(signal.name) + ", which adm1 reads in " +
                                         std::string(signal.unit) +
                                         "; the numbers are taken as they stand"});
  }
}

}  // namespace

InfluentTable parse_influent_csv(std::string_view text, std::string_view display_name) {
  check_text_size(text, display_name, "influent file", kMaxInfluentBytes);
  const char delimiter = detect_delimiter(text);
  const bool decimal_comma = delimiter != ',';
  std::vector<CsvRow> rows = parse_csv_rows(text, display_name, delimiter);
  // Rows of nothing but separators are a spreadsheet's blank lines.
  std::erase_if(rows, [](const CsvRow& row) { return all_empty(row); });
  if (rows.empty()) {
    throw InputError(std::string(display_name) +
                     ": the file is empty; an influent file needs a header with `time` and "
                     "influent names, and at least one row");
  }
  const Header header = read_header(rows.front(), display_name);
  const std::size_t width = header.names.size();
  InfluentTable table;
  table.columns = header.columns;
  table.source = std::string(display_name);
  std::size_t first = 1;
  if (rows.size() > 1 && header.time_column < rows[1].fields.size() &&
      !number_in(rows[1].fields[header.time_column], decimal_comma)) {
    read_units(rows[1], header, display_name, table);
    first = 2;
  }
  if (rows.size() == first) {
    fail(display_name, rows.back().line, "a header and no rows; at least one row is needed");
  }
  table.times.reserve(rows.size() - first);
  table.lines.reserve(rows.size() - first);
  table.values.reserve((rows.size() - first) * table.columns.size());
  for (std::size_t r = first; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    check_width(row, width, display_name, "the row");
    for (std::size_t c = 0; c < width; ++c) {
      const std::optional<double> value = number_in(row.fields[c], decimal_comma);
      if (!value || !std::isfinite(*value)) {
        fail(display_name, row.line,
             column_text(c, header.names[c]) + ": " + shown(row.fields[c]) +
                 (value ? " is not a finite number" : " is not a number"));
      }
      if (c == header.time_column) {
        if (const auto fault = time_order_fault(table.times, *value)) {
          fail(display_name, row.line, column_text(c, header.names[c]) + ": " + *fault);
        }
        table.times.push_back(*value);
        table.lines.push_back(row.line);
      } else {
        table.values.push_back(*value);
      }
    }
  }
  return table;
}

InfluentTable influent_table(const std::vector<InfluentColumn>& columns, std::string_view source) {
  const auto fault = [&](const std::string& what) {
    return InputError(std::string(source) + ": " + what);
  };
  const InfluentColumn* time = nullptr;
  InfluentTable table;
  table.source = std::string(source);
  std::vector<const InfluentColumn*> value_columns;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const InfluentColumn& column = columns[c];
    for (std::size_t earlier = 0; earlier < c; ++earlier) {
      if (columns[earlier].name == column.name) {
        throw fault("column " + shown(column.name) +
                    " appears twice; every column must have its own name");
      }
    }
    if (column.name == kTime) {
      time = &column;
      continue;
    }
    const auto index = model::find_signal(model::influent::kSignals, column.name);
    if (!index) {
      throw fault("unknown column " + shown(column.name) + unknown_column_hint(column.name));
    }
    table.columns.push_back(static_cast<model::influent::Index>(*index));
    value_columns.push_back(&column);
  }
  if (time == nullptr) throw fault("no `time` column (d)");
  const std::size_t rows = time->values.size();
  if (rows == 0) throw fault("no rows; at least one row is needed");
  for (const InfluentColumn* column : value_columns) {
    if (column->values.size() != rows) {
      throw fault("column " + shown(column->name) + " has " +
                  std::to_string(column->values.size()) + " rows, `time` " + std::to_string(rows));
    }
  }
  const auto finite = [&](const InfluentColumn& column, std::size_t row) {
    const double value = column.values[row];
    if (!std::isfinite(value)) {
      throw fault("row " + std::to_string(row + 1) + ", column " + shown(column.name) + ": " +
                  number_text(value) + " is not a finite number");
    }
    return value;
  };
  table.times.reserve(rows);
  table.values.reserve(rows * value_columns.size());
  for (std::size_t r = 0; r < rows; ++r) {
    const double t = finite(*time, r);
    if (const auto order = time_order_fault(table.times, t)) {
      throw fault("row " + std::to_string(r + 1) + ": " + *order);
    }
    table.times.push_back(t);
    table.lines.push_back(r + 1);
    for (const InfluentColumn* column : value_columns) table.values.push_back(finite(*column, r));
  }
  return table;
}

InfluentTable read_influent_csv(const std::filesystem::path& file) {
  return parse_influent_csv(read_text_file(file, "influent file", kMaxInfluentBytes),
                            file.string());
}

}  // namespace adm1::formats

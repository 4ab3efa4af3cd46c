/*
 * Builds an InfluentTable from CSV text or from columns in memory, and evaluates it at a given
 * time. Both builders enforce the same rules: known and unique names, a `time` column, finite
 * numbers, strictly increasing times and at least one row; the first breach found is thrown as an
 * InputError. Values are stored row by row without the time, in the order of table.columns.
 * influent_at() relies on these rules and does not test them again.
 */
#include "app/io/influent_csv.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/io/csv_rows.hpp"
#include "app/io/input_error.hpp"
#include "app/io/number_text.hpp"
#include "app/io/text_file.hpp"
#include "model/names.hpp"

namespace adm1::io {
namespace {

// Matched exactly, so "Time" is reported as an unknown name.
constexpr std::string_view kTime = "time";

// Puts the place first, as in "feed.csv:3: ...", with the line where the row starts.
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

// Shared by both builders, which add their own row or line in front.
std::string time_order_fault(double t, double before) {
  return "time " + number_text(t) + " d does not follow " + number_text(before) +
         " d of the row before; times must increase";
}

struct Header {
  std::vector<std::string> names;  // as in the file, trimmed
  std::size_t time_column = 0;
  // One shorter than `names`. The header "S_su,time,Q_D" gives time_column 1 and the columns S_su,
  // Q_D.
  std::vector<model::influent::Index> columns;  // for every column but time
};

Header read_header(const CsvRow& row, std::string_view name) {
  Header header;
  std::optional<std::size_t> time_column;
  for (std::size_t c = 0; c < row.fields.size(); ++c) {
    std::string field = trimmed(row.fields[c]);
    // Runs before the name is looked up, so a second `time` column is caught here as well.
    const auto earlier = std::find(header.names.begin(), header.names.end(), field);
    if (earlier != header.names.end()) {
      fail(name, row.line,
           column_text(c, field) + " repeats column " +
               std::to_string(earlier - header.names.begin() + 1) +
               "; every column must have its own name");
    }
    if (field == kTime) {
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
  // An optional is used while reading because 0 is a valid position and could not stand for "not
  // found".
  if (!time_column) {
    fail(name, row.line,
         "no `time` column (d) in the header " + shown(row.fields.front()) +
             (row.fields.size() > 1 ? ",..." : ""));
  }
  header.time_column = *time_column;
  return header;
}

}  // namespace

InfluentTable parse_influent_csv(std::string_view text, std::string_view display_name) {
  const std::vector<CsvRow> rows = parse_csv_rows(text, display_name);
  if (rows.empty()) {
    throw InputError(std::string(display_name) +
                     ": the file is empty; an influent file needs a header with `time` and "
                     "influent names, and at least one row");
  }
  const Header header = read_header(rows.front(), display_name);
  // With the header alone there would be no first or last row for influent_at() to hold.
  if (rows.size() == 1) {
    fail(display_name, rows.front().line, "a header and no rows; at least one row is needed");
  }
  const std::size_t width = header.names.size();
  InfluentTable table;
  table.columns = header.columns;
  table.source = std::string(display_name);
  table.times.reserve(rows.size() - 1);
  table.lines.reserve(rows.size() - 1);
  table.values.reserve((rows.size() - 1) * table.columns.size());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    // Must come before the loop over the columns, which indexes the row's fields up to the
    // header's width.
    if (row.fields.size() != width) {
      fail(display_name, row.line,
           "the row has " + std::to_string(row.fields.size()) + " fields, the header " +
               std::to_string(width));
    }
    for (std::size_t c = 0; c < width; ++c) {
      const std::optional<double> value = parse_double(row.fields[c]);
      // parse_double() accepts "inf" and "nan", so finiteness is tested separately and gets its
      // own message.
      if (!value || !std::isfinite(*value)) {
        fail(display_name, row.line,
             column_text(c, header.names[c]) + ": " + shown(row.fields[c]) +
                 (value ? " is not a finite number" : " is not a number"));
      }
      if (c == header.time_column) {
        // The negated comparison also rejects an equal time; two rows at the same time would make
        // influent_at() divide by zero.
        if (!table.times.empty() && !(*value > table.times.back())) {
          fail(display_name, row.line,
               column_text(c, header.names[c]) + ": " +
                   time_order_fault(*value, table.times.back()));
        }
        table.times.push_back(*value);
        // Runs parallel to `times` and gives the file line of each data row. influent_table() has
        // no file and leaves it empty.
        table.lines.push_back(row.line);
      } else {
        // Skipping the time keeps the values in step with table.columns. The header
        // "time,Q_D,S_su" with rows "0,170,1" and "1,180,2" gives 170, 1, 180, 2.
        table.values.push_back(*value);
      }
    }
  }
  return table;
}

// Counterpart of parse_influent_csv() for data already in numbers. Names are compared as given,
// without trimming, and faults are located by row and column name instead of by line.
InfluentTable influent_table(const std::vector<InfluentColumn>& columns, std::string_view source) {
  // Returns the exception instead of throwing it, so the `throw` stays visible where the fault is
  // found.
  const auto fault = [&](const std::string& what) {
    return InputError(std::string(source) + ": " + what);
  };
  const InfluentColumn* time = nullptr;
  InfluentTable table;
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
    // Points into the caller's `columns`, which outlives this use, and keeps the same order as
    // table.columns.
    value_columns.push_back(&column);
  }
  if (time == nullptr) throw fault("no `time` column (d)");
  const std::size_t rows = time->values.size();
  if (rows == 0) throw fault("no rows; at least one row is needed");
  for (const InfluentColumn* column : value_columns) {
    // Lengths are settled before any value is read, because finite() indexes a column by row
    // without a bounds check.
    if (column->values.size() != rows) {
      throw fault("column " + shown(column->name) + " has " +
                  std::to_string(column->values.size()) + " rows, `time` " + std::to_string(rows));
    }
  }
  const auto finite = [&](const InfluentColumn& column, std::size_t row) {
    const double value = column.values[row];
    // Rows are counted from 1 in the message, so index 0 is "row 1".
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
    if (!table.times.empty() && !(t > table.times.back())) {
      throw fault("row " + std::to_string(r + 1) + ": " + time_order_fault(t, table.times.back()));
    }
    table.times.push_back(t);
    // Appends one whole row at a time, the same layout as the CSV path produces.
    for (const InfluentColumn* column : value_columns) table.values.push_back(finite(*column, r));
  }
  return table;
}

// The path doubles as the display name, so it appears in front of the messages.
InfluentTable read_influent_csv(const std::filesystem::path& file) {
  return parse_influent_csv(read_text_file(file, "influent file"), file.string());
}

// Interpolates linearly between rows. The table must hold at least one row, since times.front()
// and times.back() are read unconditionally.
void influent_at(const InfluentTable& table,
                 std::span<const double, model::influent::kCount> constant, double t,
                 std::span<double, model::influent::kCount> out) {
  // Elements without a column in the table keep these constant values; the loop at the end
  // overwrites the others.
  std::copy(constant.begin(), constant.end(), out.begin());
  const std::vector<double>& times = table.times;
  const std::size_t n = table.columns.size();
  // Hold the first and last rows outside the table's time range.
  std::size_t row = 0;
  double weight = 0.0;  // of the next row
  // Also takes care of a table with a single row, where first and last coincide. A time at or
  // before the first row matches neither branch and keeps row 0 with weight 0.
  if (t >= times.back()) {
    row = times.size() - 1;
  } else if (t > times.front()) {
    // Finds the first time later than t, which exists because t lies before the last one. With
    // times 0, 1, 3 and t = 2 it is entry 2, so row is 1 and weight (2 - 1) / (3 - 1) = 0.5.
    const auto next = std::upper_bound(times.begin(), times.end(), t);
    row = static_cast<std::size_t>(next - times.begin()) - 1;
    weight = (t - times[row]) / (times[row + 1] - times[row]);
  }
  for (std::size_t c = 0; c < n; ++c) {
    const double here = table.value(row, c);
    // The test for weight 0 is needed at the last row, where row + 1 would lie past the end of the
    // table.
    out[table.columns[c]] = weight == 0.0 ? here : std::lerp(here, table.value(row + 1, c), weight);
  }
}

}  // namespace adm1::io

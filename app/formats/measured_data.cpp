/*
 * Turns a spreadsheet's text, or columns already in memory, into a time axis in days and one
 * series per measured name, in the model's units. For text, the mappings are checked first, then
 * the header gives each column a name and unit, an optional units row fills in units, and one
 * conversion per column is prepared before the rows are read. A column's position in the header is
 * its index everywhere after that: in the fields of a row, in the conversions and in each series.
 * Columns in memory skip header, units and dates but meet the same rules on names and time order.
 * Bad input ends in an InputError, so a caller never gets a partly filled result.
 */
#include "app/formats/measured_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/formats/dates.hpp"
#include "app/formats/spreadsheet.hpp"
#include "app/formats/text_file.hpp"
#include "model/layout.hpp"
#include "text/input_error.hpp"
#include "text/nearest_name.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {
namespace {

using text::InputError;
using text::number_text;
using text::shown;

constexpr std::string_view kTime = "time";
// Compared with the lower-cased header, so an entry added here must be in lower case: `Datum` and
// `DATE` match `datum` and `date`.
constexpr std::array<std::string_view, 5> kTimeHeaders{"time", "date", "datetime", "timestamp",
                                                       "datum"};

// Gives every message on a row the form "plant.csv:3: what". Errors that lie in the caller's
// options are thrown directly instead, led by the origin of the option.
[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string& what) {
  throw InputError(fmt::format("{}:{}: {}", name, line, what));
}

bool is_time_header(std::string_view header) {
  const std::string key = lowercase(header);
  return std::find(kTimeHeaders.begin(), kTimeHeaders.end(), key) != kTimeHeaders.end();
}

bool is_measured_name(std::string_view name) {
  const std::vector<std::string> names = measured_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The end of an error message, or nothing when no known name is close. `time` joins the candidates
// because it is a valid name that measured_names() does not list.
std::string near_miss(std::string_view word) {
  std::vector<std::string> names = measured_names();
  names.emplace_back(kTime);
  const auto near = text::nearest_name(word, names);
  return near ? fmt::format("; did you mean '{}'?", *near) : std::string();
}

// A header cell as read: what it names and the unit its brackets give.
struct Column {
  std::string header;
  // An empty name still keeps its place in the list, so that positions go on matching the file's
  // columns.
  std::string name;  // a measured name, `time`, or "" for a column left out
  std::string unit;
};

// Needs only the options, so a bad mapping is reported before any of the text is parsed. An empty
// name passes, as it leaves a column out. Headers are compared trimmed, as read_header does, so
// "Biogas" and " Biogas " count as the same header mapped twice.
void check_mappings(const MeasuredDataOptions& options) {
  for (std::size_t i = 0; i < options.columns.size(); ++i) {
    const ColumnMapping& m = options.columns[i];
    if (!m.name.empty() && m.name != kTime && !is_measured_name(m.name)) {
      throw InputError(fmt::format("{}: {} = {}: no effluent name or plant figure is called so{}",
                                   m.origin, shown(m.header), shown(m.name), near_miss(m.name)));
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (trimmed_cell(options.columns[j].header) == trimmed_cell(m.header)) {
        throw InputError(fmt::format("{}: {} is mapped twice", m.origin, shown(m.header)));
      }
    }
  }
}

std::vector<Column> read_header(const CsvRow& row, std::string_view source,
                                const MeasuredDataOptions& options) {
  // Marks the mappings that matched a column; one left unmarked at the end is an error, so a
  // misspelt header in the options does not go unnoticed.
  std::vector<bool> used(options.columns.size(), false);
  std::vector<Column> columns;
  const std::size_t width = header_width(row);
  for (std::size_t c = 0; c < width; ++c) {
    const std::string cell = trimmed_cell(row.fields[c]);
    const NamedUnit split = split_unit(cell);
    Column column{cell, {}, split.unit};
    // A mapping is tried before the built-in names, so it can rename or leave out even a column
    // called pH. It matches the whole cell or the part before the unit: a mapping of "Biogas"
    // takes "Biogas [Nm3/d]", and the unit Nm3/d is kept either way. Where several mappings fit,
    // the first in the options wins.
    const auto mapped =
        std::find_if(options.columns.begin(), options.columns.end(), [&](const ColumnMapping& m) {
          const std::string header = trimmed_cell(m.header);
          return header == cell || (!split.unit.empty() && header == split.name);
        });
    if (mapped != options.columns.end()) {
      used[static_cast<std::size_t>(mapped - options.columns.begin())] = true;
      column.name = mapped->name;
    } else if (is_time_header(cell) || is_time_header(split.name)) {
      column.name = kTime;
      if (is_time_header(cell)) column.unit.clear();
    } else if (is_measured_name(cell)) {
      // The whole cell is a known name here, so nothing in it is taken for a unit.
      column.name = cell;
      column.unit.clear();
    } else if (!split.unit.empty() && is_measured_name(split.name)) {
      column.name = split.name;
    } else {
      const std::string hint =
          cell.find(';') != std::string::npos
              ? "; the header holds a semicolon, so the columns may be separated by commas"
              : fmt::format(
                    "{}; columns are the time, effluent names and plant figures such as pH, S_ac, "
                    "q_gas_norm, q_biogas_dry_normal, or headers mapped to such names",
                    near_miss(split.name));
      fail(source, row.line, fmt::format("column {}: unknown name {}{}", c + 1, shown(cell), hint));
    }
    // Left-out columns are exempt: several may have the empty name, while a second column of any
    // other name, `time` included, is refused.
    if (!column.name.empty()) {
      for (std::size_t earlier = 0; earlier < columns.size(); ++earlier) {
        if (columns[earlier].name == column.name) {
          fail(
              source, row.line,
              fmt::format("{} is {}, as column {} ({}) is; every series must have one column",
                          column_text(c, cell), column.name, earlier + 1, columns[earlier].header));
        }
      }
    }
    // Pushed even when left out, so that columns[c] stays the file's column c.
    columns.push_back(std::move(column));
  }
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) {
      const ColumnMapping& m = options.columns[i];
      throw InputError(fmt::format("{}: {} = {}: {} has no column {}", m.origin, shown(m.header),
                                   shown(m.name), source, shown(m.header)));
    }
  }
  return columns;
}

// The first match is the only one, since read_header has already refused a second time column.
std::size_t time_column(const std::vector<Column>& columns, const CsvRow& header,
                        std::string_view source) {
  const auto time = [](const Column& c) { return c.name == kTime; };
  const auto first = std::find_if(columns.begin(), columns.end(), time);
  if (first == columns.end()) {
    fail(source, header.line,
         "no time column; name one `time` (days) or `date`, or map a header to `time`");
  }
  return static_cast<std::size_t>(first - columns.begin());
}

// How the time cells are written. The first row settles it and later rows must follow, because
// numbers and dates count from different zeros.
enum class TimeForm { days, dates };

}  // namespace

std::size_t MeasuredSeries::count() const {
  return static_cast<std::size_t>(
      std::count_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }));
}

// The pointer is into `series`, so it holds only as long as that vector is neither changed nor
// destroyed.
const MeasuredSeries* MeasuredData::find(std::string_view name) const {
  for (const MeasuredSeries& s : series) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Built from the two signal tables on every call, so a signal added to either becomes a valid
// column name at once. Both readers dereference model_quantity() of such a name unchecked, so it
// must know each of them.
std::vector<std::string> measured_names() {
  std::vector<std::string> names;
  for (const model::Signal& s : model::effluent::kSignals) names.emplace_back(s.name);
  for (const model::Signal& s : model::figure::kSignals) names.emplace_back(s.name);
  return names;
}

// The steps depend on their order: the header fixes the width and the time column, the units row
// settles the units and where the values start, and the conversions need both before the first
// value is read.
MeasuredData parse_measured_data(std::string_view text, std::string_view display_name,
                                 const MeasuredDataOptions& options, const UnitConverter& units) {
  check_text_size(text, display_name, "measured-data file", kMaxMeasuredDataBytes);
  check_mappings(options);
  const Spreadsheet sheet = read_spreadsheet(text, display_name);
  const std::vector<CsvRow>& rows = sheet.rows;
  if (rows.empty()) {
    throw InputError(
        fmt::format("{}: the file is empty; a measured-data file needs a header with a time "
                    "column and measured names, and at least one row",
                    display_name));
  }
  std::vector<Column> columns = read_header(rows.front(), display_name, options);
  const std::size_t width = columns.size();
  const std::size_t time = time_column(columns, rows.front(), display_name);

  // A units row: its time cell is no number, no date, and no mistyped date
  // either (a unit of time has no digits), and no cell of it is a number (a
  // row whose time is missing is a row of values).
  std::size_t first = 1;
  // The line to blame for a unit that cannot be converted: the header's, until the units row
  // supplies the unit.
  std::vector<std::size_t> unit_lines(width, rows.front().line);
  // With the time column first, "d;mg/L" is a units row. "01.13.2024;7,1" is not, because of its
  // digits, and neither is ";7,1", because 7,1 is a number; both go on as rows of values and are
  // refused there with a message about their time.
  const auto units_row = [&](const CsvRow& row) {
    const std::string& cell = row.fields[time];
    return !sheet.number(cell) && !parse_date(cell) &&
           std::none_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::none_of(row.fields.begin(), row.fields.end(),
                        [&](const std::string& field) { return sheet.number(field).has_value(); });
  };
  // The row's width is not checked yet, so the size test keeps units_row from reading past the end
  // of a short row.
  if (rows.size() > 1 && time < rows[1].fields.size() && units_row(rows[1])) {
    const CsvRow& row = rows[1];
    check_row_width(row, width, display_name, "the units row");
    for (std::size_t c = 0; c < width; ++c) {
      const std::string unit = trimmed_cell(row.fields[c]);
      // A blank cell leaves the header's unit in force.
      if (unit.empty()) continue;
      if (!columns[c].unit.empty() && columns[c].unit != unit) {
        fail(display_name, row.line,
             fmt::format("{}: the units row gives {} and the header {}; give the unit once",
                         column_text(c, columns[c].header), shown(unit), shown(columns[c].unit)));
      }
      columns[c].unit = unit;
      unit_lines[c] = row.line;
    }
    first = 2;
  }
  // `first` is the index of the first row of values, 1 or 2, so this catches a header alone as
  // well as a header with only a units row.
  if (rows.size() == first) {
    fail(display_name, rows.back().line, "a header and no rows; at least one row is needed");
  }

  // The numbers of every series in the model's units.
  std::vector<Conversion> conversions(width);
  MeasuredData data;
  data.source = std::string(display_name);
  for (std::size_t c = 0; c < width; ++c) {
    // No series refers to a left-out column, so its conversion stays unset and its unit, whatever
    // it says, is not checked.
    if (columns[c].name.empty()) continue;
    const std::string where =
        fmt::format("{}:{}: {}", display_name, unit_lines[c], column_text(c, columns[c].header));
    const std::optional<Quantity> quantity = model_quantity(columns[c].name);
    if (c == time) {
      // Dates take no unit; a number of days may come in hours.
      if (!parse_date(rows[first].fields.size() > time ? rows[first].fields[time] : "")) {
        conversions[c] = units.conversion(columns[c].unit, *quantity, where);
      }
      continue;
    }
    conversions[c] = units.conversion(columns[c].unit, *quantity, where);
    data.series.push_back(
        {columns[c].name, columns[c].header, quantity->model_unit, columns[c].unit, c, {}});
  }

  const std::string& time_header = columns[time].header;
  std::optional<TimeForm> form;
  std::optional<double> day_zero;
  if (options.start_date) {
    // Parsed before the rows so that the first date does not become day 0. Dates before the start
    // date are accepted and give negative times.
    day_zero = parse_date(*options.start_date);
    if (!day_zero) {
      throw InputError(
          fmt::format("{}: {} is not a date; write it as 2024-03-01 or 01.03.2024, with a time "
                      "of day (06:30) if need be",
                      options.start_date_origin, shown(*options.start_date)));
    }
  }
  data.times.reserve(rows.size() - first);
  data.lines.reserve(rows.size() - first);
  for (MeasuredSeries& s : data.series) s.values.reserve(rows.size() - first);
  for (std::size_t r = first; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    check_row_width(row, width, display_name, "the row");
    const std::string& cell = row.fields[time];
    const std::string at = column_text(time, time_header);
    double t = 0.0;
    // A number is tried before a date. Once `form` is set, a cell of the other kind fails both
    // tests and falls through to the errors below, where a blank cell is picked out first to get
    // its own message.
    if (const auto days = sheet.number(cell); days && (!form || *form == TimeForm::days)) {
      if (!std::isfinite(*days)) {
        fail(display_name, row.line, fmt::format("{}: {} is not a finite time", at, shown(cell)));
      }
      form = TimeForm::days;
      // For a time column in hours, 36 becomes 1.5 days.
      t = conversions[time](*days);
      if (!std::isfinite(t)) {
        fail(display_name, row.line,
             fmt::format("{}: {} in its unit is beyond the range of numbers", at, shown(cell)));
      }
    } else if (const auto date = parse_date(cell); date && (!form || *form == TimeForm::dates)) {
      form = TimeForm::dates;
      // Without a start date the first row is day 0: 01.03.2024 gives 0 and 02.03.2024 06:00 then
      // gives 1.25.
      if (!day_zero) day_zero = *date;
      t = *date - *day_zero;
    } else if (trimmed_cell(cell).empty()) {
      fail(display_name, row.line, fmt::format("{}: no time; every row needs one", at));
    } else if (form) {
      fail(display_name, row.line,
           fmt::format("{}: {} is {}, as the rows above are; write every time the same way", at,
                       shown(cell), *form == TimeForm::dates ? "not a date" : "not a number"));
    } else {
      fail(display_name, row.line,
           fmt::format("{}: {} is neither a number of days nor a date (2024-03-01, 01.03.2024, "
                       "with a time of day if need be)",
                       at, shown(cell)));
    }
    // Equal times pass, so 1, 1, 2 is accepted and 1, 2, 1 is not. The finite checks above matter
    // here, as a NaN would compare false and slip through.
    if (!data.times.empty() && t < data.times.back()) {
      fail(display_name, row.line,
           fmt::format("{}: {} comes before {} of the row above; rows must be in time order", at,
                       shown(trimmed_cell(cell)), shown(trimmed_cell(rows[r - 1].fields[time]))));
    }
    data.times.push_back(t);
    data.lines.push_back(row.line);
    for (MeasuredSeries& s : data.series) {
      const std::string& field = row.fields[s.column];
      if (trimmed_cell(field).empty()) {
        // An empty entry rather than none, so that values[i] of every series belongs to times[i].
        s.values.emplace_back();
        continue;
      }
      const std::optional<double> written = sheet.number(field);
      if (!written || !std::isfinite(*written)) {
        fail(display_name, row.line,
             fmt::format("{}: {}{}", column_text(s.column, s.header), shown(field),
                         written ? " is not a finite number"
                                 : " is not a number; leave the cell empty where nothing was "
                                   "measured"));
      }
      const double value = conversions[s.column](*written);
      // A finite number can still overflow when its unit's factor is applied, so the result is
      // tested as well as the cell.
      if (!std::isfinite(value)) {
        fail(display_name, row.line,
             fmt::format("{}: {} in its unit is beyond the range of numbers",
                         column_text(s.column, s.header), shown(field)));
      }
      s.values.emplace_back(value);
    }
  }
  // At least one row has been read, so `form` is set. A start date has no meaning for plain
  // numbers of days and is refused rather than ignored.
  if (options.start_date && form == TimeForm::days) {
    throw InputError(fmt::format(
        "{}: {} is day 0 for dates, and the time column of {} ({}) holds numbers of days",
        options.start_date_origin, shown(*options.start_date), display_name, time_header));
  }
  if (form == TimeForm::dates) data.day_zero = date_text(*day_zero);
  return data;
}

// Names must match exactly: neither `Date` nor a unit in brackets is understood, and values are
// taken as they are, without conversion.
MeasuredData measured_table(const std::vector<MeasuredColumn>& columns, std::string_view source) {
  // Returns the exception for the caller to throw, which keeps the `throw` visible at each place.
  const auto fault = [&](const std::string& what) {
    return InputError(fmt::format("{}: {}", source, what));
  };
  const MeasuredColumn* time = nullptr;
  MeasuredData data;
  data.source = std::string(source);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const MeasuredColumn& column = columns[c];
    for (std::size_t earlier = 0; earlier < c; ++earlier) {
      if (columns[earlier].name == column.name) {
        throw fault(fmt::format("column {} appears twice; every series must have one column",
                                shown(column.name)));
      }
    }
    if (column.name == kTime) {
      time = &column;
      continue;
    }
    if (!is_measured_name(column.name)) {
      throw fault(fmt::format(
          "unknown column {}{}; columns are `time` (d), effluent names and plant figures",
          shown(column.name), near_miss(column.name)));
    }
    data.series.push_back(
        {column.name, column.name, model_quantity(column.name)->model_unit, "", c, {}});
  }
  if (time == nullptr) throw fault("no `time` column (d)");
  const std::size_t rows = time->values.size();
  if (rows == 0) throw fault("no rows; at least one row is needed");
  // The row loop indexes every column up to the length of `time` without a bounds check, so the
  // lengths must agree first.
  for (const MeasuredSeries& s : data.series) {
    if (columns[s.column].values.size() != rows) {
      throw fault(fmt::format("column {} has {} rows, `time` {}", shown(s.name),
                              columns[s.column].values.size(), rows));
    }
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const double t = time->values[r];
    const std::size_t row = r + 1;
    // NaN means missing only in a value; a time must be present, so there it is an error.
    if (!std::isfinite(t)) {
      throw fault(fmt::format("row {}: time {} is not finite", row, number_text(t)));
    }
    if (!data.times.empty() && t < data.times.back()) {
      throw fault(fmt::format(
          "row {}: time {} d comes before {} d of the row above; rows must be in time order", row,
          number_text(t), number_text(data.times.back())));
    }
    data.times.push_back(t);
    data.lines.push_back(r + 1);
    for (MeasuredSeries& s : data.series) {
      const double v = columns[s.column].values[r];
      // Infinity is refused while NaN, tested next, becomes an empty entry, the counterpart of a
      // blank cell in a file.
      if (std::isinf(v)) {
        throw fault(fmt::format("row {}, column {}: {} is not a finite number", row, shown(s.name),
                                number_text(v)));
      }
      if (std::isnan(v)) {
        s.values.emplace_back();
      } else {
        s.values.emplace_back(v);
      }
    }
  }
  return data;
}

// The size limit applies while reading and again in the parser, which can also be called with text
// that came from elsewhere.
MeasuredData read_measured_data(const std::filesystem::path& file,
                                const MeasuredDataOptions& options, const UnitConverter& units) {
  return parse_measured_data(read_text_file(file, "measured-data file", kMaxMeasuredDataBytes),
                             file.string(), options, units);
}

}  // namespace adm1::formats

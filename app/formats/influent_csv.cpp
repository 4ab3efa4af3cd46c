/*
 * Builds an InfluentTable from CSV text or from ready columns, and writes one back as CSV. In CSV
 * the header settles which columns are kept and in what order, a units row may set their
 * conversions, and the data rows are then checked and added one by one. The table's `times` and
 * `lines` gain one entry a row, and `values` one run of numbers in the order of `columns`, so the
 * three must grow together. Both ways in share one rule for the order of times, and a fault
 * throws, so no half-filled table gets out.
 */
#include "app/formats/influent_csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/formats/csv_rows.hpp"
#include "app/formats/spreadsheet.hpp"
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

// The CSV header is lowercased before it meets this, so "Time" will do there; influent_table wants
// it exactly so.
constexpr std::string_view kTime = "time";

[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string& what) {
  throw InputError(fmt::format("{}:{}: {}", name, line, what));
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
  // `times` holds the rows accepted so far. After 0, 1 another 1 passes and makes a step; after 0,
  // 1, 1 a third 1 is a fault, and so is 0.5. A NaN would slip through these comparisons, so
  // callers test for finite numbers first.
  const std::size_t n = times.size();
  if (n > 0 && t < times.back()) {
    return fmt::format(
        "time {} d does not follow {} d of the row before; times must increase (two rows at one "
        "time make a step)",
        number_text(t), number_text(times.back()));
  }
  if (n > 1 && t == times[n - 1] && t == times[n - 2]) {
    return fmt::format(
        "a third row at time {} d; a step takes two rows, the values before it and after it",
        number_text(t));
  }
  return std::nullopt;
}

// `names` and `kept` go by file column, while `columns` leaves out the time and the ignored ones.
// Code that walks the file's columns therefore needs a second counter for `columns`.
struct Header {
  std::vector<std::string> names;  // as in the file, trimmed
  std::size_t time_column = 0;
  std::vector<model::influent::Index> columns;  // for every kept column but time
  std::vector<bool> kept;                       // per file column: time or an influent element
  std::vector<std::string> ignored;             // a results file's other columns
};

// A results file (`adm1 run --output`) says what it is in "#" lines above its
// header; the effluent's first elements have the influent's names, so one
// digester's results can feed another. Returns where its header starts and
// the lines before it, or nothing for a file without such lines.
struct CommentLines {
  std::size_t offset;
  std::size_t lines;
};

// Goes past "#" lines and blank ones up to the header. For "#a", a blank line and "time" it gives
// offset 4 and 2 lines.
std::optional<CommentLines> results_comments(std::string_view text) {
  std::size_t at = 0;
  std::size_t lines = 0;
  bool any = false;
  while (at < text.size()) {
    // A last line without a newline ends at the end of the text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::size_t content = text.find_first_not_of(" \t\r", at);
    if (content < end && text[content] != '#') break;  // the header
    // Just blank and "#" lines get this far, so one with content is a comment. Blank lines alone
    // do not make a results file.
    any = any || content < end;
    at = end + 1;
    ++lines;
  }
  if (!any) return std::nullopt;
  // After a last line without a newline `at` is one past the end, where substr would throw.
  return CommentLines{std::min(at, text.size()), lines};
}

// Trims and compares as read_header does, so the two agree on which names are known. One known
// name is enough to treat an unknown first column as a slip in an influent file.
bool has_known_name(const CsvRow& row) {
  return std::any_of(row.fields.begin(), row.fields.end(), [](const std::string& raw) {
    const std::string field = trimmed_cell(raw);
    return lowercase(field) == kTime ||
           model::find_signal(model::influent::kSignals, field).has_value();
  });
}

// `results` turns an unknown name from a fault into an ignored column. Repeated names are faults
// either way, among ignored columns too.
Header read_header(const CsvRow& row, std::string_view name, bool results) {
  Header header;
  std::optional<std::size_t> time_column;
  const std::size_t width = header_width(row);
  for (std::size_t c = 0; c < width; ++c) {
    std::string field = trimmed_cell(row.fields[c]);
    const bool is_time = lowercase(field) == kTime;
    // Names are compared exactly, but the time in lower case, so "Time" and "time" clash. `names`
    // gets an entry for every column passed, which makes the position found, plus 1, the column's
    // number in the file.
    const auto earlier =
        std::find_if(header.names.begin(), header.names.end(), [&](const std::string& other) {
          return other == field || (is_time && lowercase(other) == kTime);
        });
    if (earlier != header.names.end()) {
      fail(name, row.line,
           fmt::format("{} repeats column {}; every column must have its own name",
                       column_text(c, field), earlier - header.names.begin() + 1));
    }
    if (is_time) {
      time_column = c;
      header.kept.push_back(true);
    } else {
      const auto index = model::find_signal(model::influent::kSignals, field);
      header.kept.push_back(index.has_value());
      if (!index && results) {
        header.ignored.push_back(field);
        header.names.push_back(std::move(field));
        // Ignored columns get no entry in `columns`; `names` and `kept` have theirs by now.
        continue;
      }
      // A first line without one name of an influent file: another kind of
      // file altogether, of which the message shows only a glimpse.
      if (!index && header.names.empty() && !has_known_name(row)) {
        fail(name, row.line,
             fmt::format("this is not an influent file: its first line names neither `time` nor "
                         "an influent element (it starts {})",
                         text::excerpt(field)));
      }
      if (!index) {
        fail(name, row.line,
             fmt::format("column {}: unknown name {}{}", c + 1, shown(field),
                         unknown_column_hint(field)));
      }
      // In the file's order, not the layout's; the values of a row follow the same order.
      header.columns.push_back(static_cast<model::influent::Index>(*index));
    }
    header.names.push_back(std::move(field));
  }
  if (!time_column) {
    fail(name, row.line,
         fmt::format("no `time` column (d) in the header {}{}", shown(row.fields.front()),
                     row.fields.size() > 1 ? ",..." : ""));
  }
  header.time_column = *time_column;
  return header;
}

// A units row: the conversion of each column's numbers to the model's unit
// (the time's too), so that nothing is taken as it stands when its unit says
// otherwise.
std::vector<Conversion> read_units(const CsvRow& row, const Header& header, std::string_view name,
                                   const UnitConverter& units) {
  const std::size_t width = header.names.size();
  check_row_width(row, width, name, "the units row");
  // Ignored columns keep the default conversion, which is not applied, as their cells are passed
  // over in the data rows.
  std::vector<Conversion> conversions(width);
  // Walks `columns` beside the file's columns. With Q_D, time, S_su the two influent columns take
  // entries 0 and 1, though they are file columns 0 and 2.
  std::size_t next_column = 0;
  for (std::size_t c = 0; c < width; ++c) {
    const std::string where =
        fmt::format("{}:{}: {}", name, row.line, column_text(c, header.names[c]));
    if (c == header.time_column) {
      conversions[c] = units.conversion(row.fields[c], *model_quantity(kTime), where);
      continue;
    }
    // Must come before next_column moves on, or the later columns would get the units of their
    // neighbours.
    if (!header.kept[c]) continue;  // an ignored column's unit is not ours to read
    const model::Signal& signal = model::influent::kSignals[header.columns[next_column++]];
    conversions[c] = units.conversion(row.fields[c], *model_quantity(signal.name), where);
  }
  return conversions;
}

// Whether any unit of a units row may be other than the model's, so that
// the unit database is read only for files that need it.
bool names_units(const CsvRow& row, std::size_t width) {
  // The row's width has not been checked yet, so a short row must not be read past its end.
  for (std::size_t c = 0; c < width && c < row.fields.size(); ++c) {
    if (!trimmed_cell(row.fields[c]).empty()) return true;
  }
  return false;
}

}  // namespace

InfluentTable parse_influent_csv(std::string_view text, std::string_view display_name,
                                 const UnitConverter* units) {
  check_text_size(text, display_name, "influent file", kMaxInfluentBytes);
  // Row by row: what is kept of a row is its numbers, never all the rows'
  // text at once.
  std::optional<Header> header;
  std::size_t width = 0;
  std::size_t rows_seen = 0;
  std::size_t last_line = 0;
  InfluentTable table;
  table.source = std::string(display_name);
  std::vector<Conversion> conversions;
  // Outlives the callback below, since `units` may come to point at it.
  std::optional<UnitConverter> own;
  // A results file's "#" lines are read past; its rows keep their lines.
  const std::optional<CommentLines> comments = results_comments(text);
  const std::string_view body = comments ? text.substr(comments->offset) : text;
  const std::size_t skipped = comments ? comments->lines : 0;
  for_each_spreadsheet_row(body, display_name, [&](const CsvRow& read, const Spreadsheet& sheet) {
    std::optional<CsvRow> moved;
    if (skipped > 0) {
      moved = read;
      moved->line += skipped;
    }
    const CsvRow& row = moved ? *moved : read;
    ++rows_seen;
    last_line = row.line;
    if (!header) {
      // The first row is the header, whatever it holds; read_header throws if it is none.
      header = read_header(row, display_name, comments.has_value());
      width = header->names.size();
      table.columns = header->columns;
      table.ignored = header->ignored;
      // These defaults serve a file that has no units row.
      conversions.assign(width, Conversion{});
      return;
    }
    // A second row whose time is no number is the units row. Further down, such a time is a fault.
    // A row too short to reach the time column falls through to the width check.
    if (rows_seen == 2 && header->time_column < row.fields.size() &&
        !sheet.number(row.fields[header->time_column])) {
      if (names_units(row, width)) {
        // Made when a units row first needs it, and just if the caller gave no converter.
        if (units == nullptr) units = &own.emplace();
        conversions = read_units(row, *header, display_name, *units);
      } else {
        // A units row of blank cells changes no conversion but must still have the header's width.
        check_row_width(row, width, display_name, "the units row");
      }
      return;
    }
    check_row_width(row, width, display_name, "the row");
    for (std::size_t c = 0; c < width; ++c) {
      if (!header->kept[c]) continue;
      const std::optional<double> written = sheet.number(row.fields[c]);
      if (!written || !std::isfinite(*written)) {
        fail(display_name, row.line,
             fmt::format("{}: {}{}", column_text(c, header->names[c]), shown(row.fields[c]),
                         written ? " is not a finite number" : " is not a number"));
      }
      // Converted before the order is judged, so times are compared and stored in the model's
      // unit. A finite number can overflow in the conversion, hence the second test.
      const double value = conversions[c](*written);
      if (!std::isfinite(value)) {
        fail(display_name, row.line,
             fmt::format("{}: {} in its unit is beyond the range of numbers",
                         column_text(c, header->names[c]), shown(row.fields[c])));
      }
      if (c == header->time_column) {
        if (const auto fault = time_order_fault(table.times, value)) {
          fail(display_name, row.line,
               fmt::format("{}: {}", column_text(c, header->names[c]), *fault));
        }
        table.times.push_back(value);
        // Added along with the time, so that row r of the table can be traced to its line in the
        // file.
        table.lines.push_back(row.line);
      } else {
        table.values.push_back(value);
      }
    }
  });
  // No row reached the callback at all; a header without data rows is the next case.
  if (!header) {
    throw InputError(
        fmt::format("{}: the file is empty; an influent file needs a header with `time` and "
                    "influent names, and at least one row",
                    display_name));
  }
  if (table.times.empty()) {
    fail(display_name, last_line, "a header and no rows; at least one row is needed");
  }
  // Grown row by row; the spare capacity goes.
  table.times.shrink_to_fit();
  table.lines.shrink_to_fit();
  table.values.shrink_to_fit();
  return table;
}

// The same table from columns already in memory, taken to be in the model's units: nothing is
// converted. `lines` holds row numbers from 1, there being no file.
InfluentTable influent_table(const std::vector<InfluentColumn>& columns, std::string_view source) {
  const auto fault = [&](const std::string& what) {
    return InputError(fmt::format("{}: {}", source, what));
  };
  const InfluentColumn* time = nullptr;
  InfluentTable table;
  table.source = std::string(source);
  // Points into the caller's `columns`, in step with table.columns, so that the values can be
  // gathered row by row below.
  std::vector<const InfluentColumn*> value_columns;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const InfluentColumn& column = columns[c];
    for (std::size_t earlier = 0; earlier < c; ++earlier) {
      if (columns[earlier].name == column.name) {
        throw fault(fmt::format("column {} appears twice; every column must have its own name",
                                shown(column.name)));
      }
    }
    if (column.name == kTime) {
      time = &column;
      continue;
    }
    const auto index = model::find_signal(model::influent::kSignals, column.name);
    if (!index) {
      throw fault(
          fmt::format("unknown column {}{}", shown(column.name), unknown_column_hint(column.name)));
    }
    table.columns.push_back(static_cast<model::influent::Index>(*index));
    value_columns.push_back(&column);
  }
  if (time == nullptr) throw fault("no `time` column (d)");
  // The time column sets the number of rows. The others are held to it before the loop, which then
  // indexes them without a test.
  const std::size_t rows = time->values.size();
  if (rows == 0) throw fault("no rows; at least one row is needed");
  for (const InfluentColumn* column : value_columns) {
    if (column->values.size() != rows) {
      throw fault(fmt::format("column {} has {} rows, `time` {}", shown(column->name),
                              column->values.size(), rows));
    }
  }
  const auto finite = [&](const InfluentColumn& column, std::size_t row) {
    const double value = column.values[row];
    if (!std::isfinite(value)) {
      throw fault(fmt::format("row {}, column {}: {} is not a finite number", row + 1,
                              shown(column.name), number_text(value)));
    }
    return value;
  };
  table.times.reserve(rows);
  table.values.reserve(rows * value_columns.size());
  for (std::size_t r = 0; r < rows; ++r) {
    // Tested for a finite value first, as the order check cannot catch a NaN.
    const double t = finite(*time, r);
    if (const auto order = time_order_fault(table.times, t)) {
      throw fault(fmt::format("row {}: {}", r + 1, *order));
    }
    table.times.push_back(t);
    table.lines.push_back(r + 1);
    for (const InfluentColumn* column : value_columns) table.values.push_back(finite(*column, r));
  }
  return table;
}

// Writes a units row under the header. Its time cell, "d", is no number, so parse_influent_csv
// takes the row for units. The table's source, line numbers and ignored names are not written.
std::string format_influent_csv(const InfluentTable& table) {
  std::string out(kTime);
  std::string units = "d";
  for (const model::influent::Index i : table.columns) {
    out += ",";
    out += model::influent::kSignals[i].name;
    units += ",";
    units += model::influent::kSignals[i].unit;
  }
  out += '\n';
  out += units;
  out += '\n';
  for (std::size_t r = 0; r < table.times.size(); ++r) {
    out += number_text(table.times[r]);
    // The same order as the header's names, since both follow table.columns.
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      out += ',';
      out += number_text(table.value(r, c));
    }
    out += "\n";
  }
  return out;
}

// The size limit goes to the file reader as well as to the parser. A null `units` is allowed: the
// parser makes its own converter if the file names units.
InfluentTable read_influent_csv(const std::filesystem::path& file, const UnitConverter* units) {
  return parse_influent_csv(read_text_file(file, "influent file", kMaxInfluentBytes), file.string(),
                            units);
}

}  // namespace adm1::formats

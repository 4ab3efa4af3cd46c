/*
 * Turns laboratory analyses, from CSV text or from columns in memory, into a table of samples in
 * the model's units, and from there into a scenario's influent. Both sources go the same way: the
 * header is matched to known analyses with a unit conversion each, the required columns are
 * checked, the cells become optional numbers, and one shared builder converts them and checks
 * blanks, finiteness and the order of times. Problems are thrown as InputError with the place in
 * the source, while assumed units are only collected as notes. For a scenario, every listed file
 * is read with one unit converter, the substrates are characterised together, and the result
 * replaces the influent the scenario had.
 */
#include "app/formats/lab_csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "app/formats/dates.hpp"
#include "app/formats/spreadsheet.hpp"
#include "app/formats/text_file.hpp"
#include "app/formats/units.hpp"
#include "text/input_error.hpp"
#include "text/nearest_name.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using scenarios::LabSample;
using text::InputError;
using text::number_text;
using text::shown;

namespace {

// The sort of figure in a column. It picks the quantity where model_quantity gives none, and it
// marks time and pH, which take special paths for units and dates.
enum class Kind { time, flow, cod, vfa, nitrogen, alkalinity, ph, solids, bmp, temperature };

struct ColumnInfo {
  std::string_view name;
  Kind kind;
};

// The accepted names, spelled as messages show them. A new entry needs a larger array size and a
// branch in assign; without the branch its cells would be read and checked but never reach the
// sample. A size larger than the list would leave entries with an empty name.
constexpr std::array<ColumnInfo, 19> kColumns{{
    {"time", Kind::time},       {"Q_D", Kind::flow},
    {"COD", Kind::cod},         {"COD_filtered", Kind::cod},
    {"VFA", Kind::vfa},         {"S_va", Kind::cod},
    {"S_bu", Kind::cod},        {"S_pro", Kind::cod},
    {"S_ac", Kind::cod},        {"TKN", Kind::nitrogen},
    {"NH4_N", Kind::nitrogen},  {"alkalinity", Kind::alkalinity},
    {"pH", Kind::ph},           {"TS", Kind::solids},
    {"VS", Kind::solids},       {"lipids", Kind::cod},
    {"proteins", Kind::cod},    {"BMP", Kind::bmp},
    {"T_D", Kind::temperature},
}};

// What a lab column holds, for the unit converter: the model's own names
// where the column is one (Q_D, T_D, the single acids), else the quantity
// its figures are in the model.
Quantity quantity(const ColumnInfo& c) {
  // NH4_N and alkalinity are plant figures too, reported in mg/L; the
  // characterisation takes them in the model's kmole per m3.
  const bool in_kmole = c.kind == Kind::nitrogen || c.kind == Kind::alkalinity;
  // The model's own definition wins where there is one, so such a column is converted just as it
  // would be elsewhere. Nitrogen and alkalinity skip it even when the name is known, and get their
  // kmole quantities from the switch.
  if (const auto q = model_quantity(c.name); q && !in_kmole) return *q;
  switch (c.kind) {
    case Kind::vfa:  // a mixture counted as acetic acid where moles are given
      return {"VFA", "kg COD/m3", 64.0, false};
    case Kind::cod:
      return {std::string(c.name), "kg COD/m3", std::nullopt, false};
    case Kind::nitrogen:
      return {std::string(c.name), "kmole nitrogen/m3", std::nullopt, false};
    case Kind::alkalinity:
      return {"alkalinity", "kmole/m3", std::nullopt, false};
    case Kind::solids:
      return {std::string(c.name), "kg/m3", std::nullopt, false};
    case Kind::bmp:  // methane at normal conditions per kg of its basis
      return {"BMP", "m3/kg", std::nullopt, true};
    // Left for flow, temperature and time should model_quantity not know them. pH does not arrive
    // here, since conversion returns before asking for a quantity and the missing-unit note leaves
    // pH out.
    default:
      return {std::string(c.name), "1", std::nullopt, false};
  }
}

// A BMP is methane per mass of its basis; the basis (VS, COD) is a setting
// and the gas is methane, so both are dropped from the unit: "NL CH4/kg VS"
// is NL/kg.
std::string bmp_unit(std::string unit) {
  // The search starts again from the front after each erase, so repeated marks go too, and it ends
  // because the text gets shorter every time. "NL CH4/kg VS" becomes "NL /kg VS" and then "NL /kg
  // "; the spaces stay. Matching is case-sensitive.
  for (const std::string_view mark : {"CH4", "VS", "oTS", "COD"}) {
    for (std::size_t at = unit.find(mark); at != std::string::npos; at = unit.find(mark)) {
      unit.erase(at, mark.size());
    }
  }
  return unit;
}

// The conversion of a column's numbers; pH has no unit to convert.
Conversion conversion(const ColumnInfo& c, const std::string& unit, const UnitConverter& units,
                      const std::string& where) {
  if (c.kind == Kind::ph) {
    // Lower-casing lets "pH", "PH" and "ph" pass as a unit, along with a dash or a blank cell.
    // Anything else is refused rather than ignored, since it suggests that the column holds
    // another figure.
    const std::string key = lowercase(trimmed_cell(unit));
    if (key.empty() || key == "-" || key == "ph") return {};
    throw InputError(fmt::format("{}: the unit {} of pH; pH has none", where, shown(unit)));
  }
  return units.conversion(c.kind == Kind::bmp ? bmp_unit(unit) : unit, quantity(c), where);
}

// Finds the table entry of a header name, or null. Only time is matched without regard to case:
// "TIME" is found, "cod" is not. The pointer leads into kColumns, so it stays valid and can be
// compared to tell whether two headers mean the same analysis.
const ColumnInfo* column_info(std::string_view name) {
  for (const ColumnInfo& c : kColumns) {
    if (c.name == name || (c.kind == Kind::time && lowercase(name) == "time")) return &c;
  }
  return nullptr;
}

// "; did you mean 'COD_filtered'?" for a near miss, else nothing.
std::string nearest_column(std::string_view name) {
  std::vector<std::string> names;
  for (const ColumnInfo& c : kColumns) names.emplace_back(c.name);
  const std::optional<std::string> near = text::nearest_name(name, names);
  return near ? fmt::format("; did you mean '{}'?", *near) : std::string();
}

std::string known_columns() {
  std::vector<std::string_view> names;
  for (const ColumnInfo& c : kColumns) names.push_back(c.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

// One column as read: what it is and how its numbers convert.
struct Column {
  // Points into kColumns, so copies and moves of a Column keep it valid. The header beside it is
  // the name as the source wrote it, for messages.
  const ColumnInfo* info;
  std::string header;
  Conversion convert;
};

// The columns of a header (names with their units, and a units row's), each
// with its conversion; `at` names a column in messages.
std::vector<Column> read_columns(const std::vector<NamedUnit>& headers,
                                 const std::vector<std::string>& units_row,
                                 const std::function<std::string(std::size_t)>& at,
                                 const UnitConverter* units, std::vector<std::string>& notes) {
  // Filled at the first unit that needs a converter when the caller passed none. The units pointer
  // is then set to it, so later columns share it and a source without units never builds one.
  std::optional<UnitConverter> own;
  std::vector<Column> columns;
  for (std::size_t c = 0; c < headers.size(); ++c) {
    const std::string& name = headers[c].name;
    const ColumnInfo* info = column_info(name);
    if (info == nullptr) {
      throw InputError(fmt::format("{}: unknown name {}{}; a lab file's columns are {}", at(c),
                                   shown(name), nearest_column(name), known_columns()));
    }
    // Entries are compared, not header texts, so "Time" and "TIME" count as a repeat, and so does
    // one analysis given twice under different units.
    for (const Column& earlier : columns) {
      if (earlier.info == info) {
        throw InputError(fmt::format("{}: repeats column {}; every column must have its own name",
                                     at(c), shown(earlier.header)));
      }
    }
    std::string unit = headers[c].unit;
    // The units row may be empty or shorter than the header; columns beyond its end count as
    // having no unit there.
    const std::string row_unit = c < units_row.size() ? trimmed_cell(units_row[c]) : "";
    if (!row_unit.empty()) {
      // A unit may stand in the header, in the units row or in both, but both must then be the
      // same text. "g/L" against "g/l" is refused, because the comparison is made before any unit
      // is interpreted.
      if (!unit.empty() && unit != row_unit) {
        throw InputError(fmt::format("{}: the header says {} and the units row {}", at(c),
                                     shown(unit), shown(row_unit)));
      }
      unit = row_unit;
    }
    Column column{info, name, {}};
    if (unit.empty()) {
      // A missing unit is no error, but the reader is told which one was assumed, since mg/L
      // figures taken as kg/m3 would be a thousand times too large. pH has no unit, and a bare
      // time column is in days, so neither gets a note.
      if (info->kind != Kind::ph && info->kind != Kind::time) {
        notes.push_back(fmt::format("{} has no unit: read in the model's, {}", info->name,
                                    quantity(*info).model_unit));
      }
    } else {
      if (units == nullptr && info->kind != Kind::ph) units = &own.emplace();
      column.convert = conversion(*info, unit, *units, at(c));
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

// Looks for the table's spelling, not the header's, so a column headed "TIME" is found as "time".
bool has(const std::vector<Column>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Column& c) { return c.info->name == name; });
}

// Checks that the columns exist, not that their cells are filled; blanks are judged row by row in
// build. VFA can be replaced by any one of the four single acids, and TKN by proteins.
void check_required(const std::vector<Column>& columns, const std::string& where) {
  for (const std::string_view name : {"Q_D", "COD", "COD_filtered", "NH4_N", "alkalinity", "pH"}) {
    if (!has(columns, name)) {
      throw InputError(
          fmt::format("{}: no {} column; a lab file needs Q_D, COD, COD_filtered, NH4_N, "
                      "alkalinity, pH, VFA (or the single acids) and TKN (or proteins)",
                      where, name));
    }
  }
  if (!has(columns, "VFA") && !has(columns, "S_va") && !has(columns, "S_bu") &&
      !has(columns, "S_pro") && !has(columns, "S_ac")) {
    throw InputError(fmt::format(
        "{}: no VFA column and none of the single acids S_va, S_bu, S_pro, S_ac", where));
  }
  if (!has(columns, "TKN") && !has(columns, "proteins")) {
    throw InputError(fmt::format(
        "{}: no TKN column and no proteins column; one of them places the proteins", where));
  }
}

// Puts one converted cell into the sample's field of that name.
void assign(LabSample& s, std::string_view name, double v) {
  // One branch for each name in kColumns. A name without a branch would fall through without a
  // message.
  if (name == "time")
    s.time = v;
  else if (name == "Q_D")
    s.Q_D = v;
  else if (name == "COD")
    s.COD = v;
  else if (name == "COD_filtered")
    s.COD_filtered = v;
  else if (name == "VFA")
    s.VFA = v;
  else if (name == "S_va")
    s.S_va = v;
  else if (name == "S_bu")
    s.S_bu = v;
  else if (name == "S_pro")
    s.S_pro = v;
  else if (name == "S_ac")
    s.S_ac = v;
  else if (name == "TKN")
    s.TKN = v;
  else if (name == "NH4_N")
    s.NH4_N = v;
  else if (name == "alkalinity")
    s.alkalinity = v;
  else if (name == "pH")
    s.pH = v;
  else if (name == "TS")
    s.TS = v;
  else if (name == "VS")
    s.VS = v;
  else if (name == "lipids")
    s.lipids = v;
  else if (name == "proteins")
    s.proteins = v;
  else if (name == "BMP")
    s.BMP = v;
  else if (name == "T_D")
    s.T_D = v;
}

// A blank cell is not measured; only optional figures may be blank.
bool may_be_blank(std::string_view name) {
  // The names check_required demands outright, plus time. Keep the two lists in step. Columns with
  // an alternative, such as VFA or TKN, may be blank in single rows.
  for (const std::string_view required :
       {"Q_D", "COD", "COD_filtered", "NH4_N", "alkalinity", "pH", "time"}) {
    if (name == required) return false;
  }
  return true;
}

// Where a cell is in messages: "lab.csv:4: column 3 (TKN)", or "lab
// DataFrame: row 2, column 'TKN'".
using Where = std::function<std::string(std::size_t row, std::size_t column)>;

// The rows as numbers (nullopt blank) in the file's units; builds the
// samples with the checks every source shares.
LabTable build(const std::vector<Column>& columns,
               const std::vector<std::vector<std::optional<double>>>& rows,
               const std::vector<std::size_t>& lines, const Where& where, LabTable table) {
  // The table comes in with its source and notes already set, because the messages here use the
  // source. This also catches a file that has only a header, or only a header and a units row.
  if (rows.empty()) {
    throw InputError(fmt::format("{}: no rows; at least one sample is needed", table.source));
  }
  table.timed = has(columns, "time");
  // A single row needs no time, as it describes a constant feed. From two rows on there must be a
  // time column, which the order check below relies on.
  if (!table.timed && rows.size() > 1) {
    throw InputError(
        fmt::format("{}: {} samples and no `time` column; several samples need their times (a "
                    "single row is a constant feed)",
                    table.source, rows.size()));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A new sample for each row, so a blank cell keeps the field's default and does not inherit
    // the figure of the row before.
    LabSample sample;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Column& column = columns[c];
      const std::optional<double>& cell = rows[r][c];
      if (!cell) {
        if (!may_be_blank(column.info->name)) {
          throw InputError(fmt::format("{}: blank, and {} is needed in every sample", where(r, c),
                                       column.info->name));
        }
        continue;
      }
      // Finiteness is tested after the conversion, so a number that overflows only through its
      // unit factor is caught as well. The message shows the number before conversion, which is
      // the one the user can find in the source.
      const double value = column.convert(*cell);
      if (!std::isfinite(value)) {
        throw InputError(
            fmt::format("{}: {} is not a finite number", where(r, c), number_text(*cell)));
      }
      assign(sample, column.info->name, value);
    }
    // Equal times are refused too: 0, 1, 1 fails at the third sample, unlike in an influent file,
    // where a repeated time is a step. The first sample has nothing to be compared with.
    if (!table.samples.empty() && !(sample.time > table.samples.back().time)) {
      // The time column may stand anywhere, so its position is looked up for the message. It is
      // found, because a second sample is only reached when there is a time column.
      const auto time = static_cast<std::size_t>(
          std::find_if(columns.begin(), columns.end(),
                       [](const Column& c) { return c.info->kind == Kind::time; }) -
          columns.begin());
      throw InputError(fmt::format(
          "{}: time {} d does not follow {} d of the sample before; times must increase",
          where(r, time), number_text(sample.time), number_text(table.samples.back().time)));
    }
    table.samples.push_back(sample);
    // Grows together with the samples: lines[i] is where samples[i] came from.
    table.lines.push_back(lines[r]);
  }
  return table;
}

}  // namespace

// The size is checked before any parsing. The header, and a units row if there is one, are settled
// first, so a wrong column is reported before any cell is read.
LabTable parse_lab_csv(std::string_view text, std::string_view display_name,
                       const UnitConverter* units) {
  check_text_size(text, display_name, "lab file", kMaxLabBytes);
  const Spreadsheet sheet = read_spreadsheet(text, display_name);
  const std::string name(display_name);
  if (sheet.rows.empty()) {
    throw InputError(fmt::format(
        "{}: the file is empty; a lab file needs a header of analyses ({}) and at least one row",
        name, known_columns()));
  }
  const CsvRow& head = sheet.rows.front();
  const std::size_t width = header_width(head);
  std::vector<NamedUnit> headers;
  for (std::size_t c = 0; c < width; ++c) headers.push_back(split_unit(head.fields[c]));
  // A units row: a second row with no number and no date in it.
  std::vector<std::string> units_row;
  std::size_t first = 1;
  if (sheet.rows.size() > 1) {
    const CsvRow& second = sheet.rows[1];
    // One number or date anywhere makes the second row data. Dates must be tested apart, since
    // "2024-03-01" is not a number: without that, a first sample with a date but no readable
    // number would be taken for units.
    const bool values =
        std::any_of(second.fields.begin(), second.fields.end(), [&](const std::string& f) {
          return sheet.number(f).has_value() || parse_date(trimmed_cell(f)).has_value();
        });
    if (!values) {
      check_row_width(second, width, display_name, "the units row");
      units_row.assign(second.fields.begin(),
                       second.fields.begin() +
                           static_cast<std::ptrdiff_t>(std::min(width, second.fields.size())));
      first = 2;
    }
  }
  LabTable table;
  table.source = name;
  const auto at_header = [&](std::size_t c) {
    return fmt::format("{}:{}: {}", name, head.line, column_text(c, headers[c].name));
  };
  const std::vector<Column> columns =
      read_columns(headers, units_row, at_header, units, table.notes);
  check_required(columns, fmt::format("{}:{}", name, head.line));
  std::vector<std::vector<std::optional<double>>> cells;
  std::vector<std::size_t> lines;
  // The day zero for the whole file, so it lives outside the row loop. With 2024-03-01 in the
  // first row and 2024-03-03 in the second, the times are 0 and 2.
  std::optional<double> first_date;
  for (std::size_t r = first; r < sheet.rows.size(); ++r) {
    const CsvRow& row = sheet.rows[r];
    check_row_width(row, width, display_name, "the row");
    std::vector<std::optional<double>> values;
    for (std::size_t c = 0; c < width; ++c) {
      const std::string field = trimmed_cell(row.fields[c]);
      // A blank is passed on as a missing value; build decides whether the column allows it.
      if (field.empty()) {
        values.emplace_back();
        continue;
      }
      std::optional<double> value = sheet.number(field);
      const bool time = columns[c].info->kind == Kind::time;
      // A date is tried only in the time column and only after the number failed, so a plain "5"
      // means five days.
      if (!value && time) {
        if (const auto days = parse_date(field)) {
          if (!first_date) first_date = *days;
          value = *days - *first_date;
        }
      }
      if (!value) {
        throw InputError(fmt::format(
            "{}:{}: {}: {}{}", name, row.line, column_text(c, columns[c].header), shown(field),
            time ? " is neither a number of days nor a date (2024-03-01)" : " is not a number"));
      }
      values.push_back(value);
    }
    cells.push_back(std::move(values));
    lines.push_back(row.line);
  }
  // Holds references to the lines and the columns, which is why build gets them by reference and
  // only the table is moved. The name is a copy of its own, untouched by that move.
  const Where where = [&](std::size_t r, std::size_t c) {
    return fmt::format("{}:{}: {}", name, lines[r], column_text(c, columns[c].header));
  };
  return build(columns, cells, lines, where, std::move(table));
}

// The in-memory counterpart of parse_lab_csv. Units can only come from the column names, as there
// is no units row, and the values are already numbers, so dates are not parsed here.
LabTable lab_table(const std::vector<LabColumn>& frame, std::string_view source,
                   const UnitConverter* units) {
  const std::string name(source);
  std::vector<NamedUnit> headers;
  for (const LabColumn& c : frame) headers.push_back(split_unit(c.name));
  const auto at = [&](std::size_t c) {
    return fmt::format("{}: column {}", name, shown(frame[c].name));
  };
  LabTable table;
  table.source = name;
  const std::vector<Column> columns = read_columns(headers, {}, at, units, table.notes);
  check_required(columns, name);
  const std::size_t count = frame.empty() ? 0 : frame.front().values.size();
  // Must come before the cells are gathered, because the loop below reads values[r] of every
  // column up to the first column's length. An empty frame has already failed in check_required.
  for (const LabColumn& c : frame) {
    if (c.values.size() != count) {
      throw InputError(fmt::format("{}: column {} has {} rows, {} {}", name, shown(c.name),
                                   c.values.size(), shown(frame.front().name), count));
    }
  }
  std::vector<std::vector<std::optional<double>>> cells(count);
  std::vector<std::size_t> lines;
  for (std::size_t r = 0; r < count; ++r) {
    for (const LabColumn& c : frame) cells[r].push_back(c.values[r]);
    lines.push_back(r + 1);
  }
  const Where where = [&](std::size_t r, std::size_t c) {
    return fmt::format("{}: row {}, column {}", name, r + 1, shown(frame[c].name));
  };
  return build(columns, cells, lines, where, std::move(table));
}

LabTable read_lab_csv(const std::filesystem::path& file, const UnitConverter* units) {
  return parse_lab_csv(read_text_file(file, "lab file", kMaxLabBytes), file.string(), units);
}

// Takes the table by value so its samples can be moved out. The notes are not carried over, so a
// caller who wants them must take them first.
scenarios::Substrate substrate_of(LabTable table, std::string name,
                                  const scenarios::CharacterisationSettings& s) {
  return {.name = std::move(name),
          .source = std::move(table.source),
          .samples = std::move(table.samples),
          .lines = std::move(table.lines),
          .timed = table.timed,
          .settings = s};
}

scenarios::LabInfluent read_lab_influent(const std::vector<scenarios::LabSubstrate>& substrates,
                                         const scenarios::ParameterVector& parameters) {
  std::vector<scenarios::Substrate> read;
  std::vector<std::string> notes;
  // Built once and shared by all the files, so that each file does not build its own.
  const UnitConverter units;
  for (const scenarios::LabSubstrate& substrate : substrates) {
    LabTable table = read_lab_csv(substrate.file, &units);
    // Notes and source are read before the table is moved away below. The prefix tells which file
    // a note belongs to.
    for (const std::string& note : table.notes) {
      notes.push_back(fmt::format("{}: {}", table.source, note));
    }
    read.push_back(
        substrate_of(std::move(table), substrate.file.stem().string(), substrate.settings));
  }
  scenarios::LabInfluent lab = scenarios::characterise_substrates(read, parameters);
  // The notes from reading go before those from the characterisation, in the order of the
  // substrates.
  lab.notes.insert(lab.notes.begin(), notes.begin(), notes.end());
  return lab;
}

void apply_lab_influent(scenarios::Scenario& scenario, std::vector<std::string>* notes) {
  // Without lab files the scenario and the caller's notes stay untouched.
  if (scenario.influent_lab.empty()) return;
  // All reading and characterising is done before the first field changes, so an error in a lab
  // file leaves the scenario as it was.
  scenarios::LabInfluent lab = read_lab_influent(scenario.influent_lab, scenario.parameters);
  if (notes != nullptr) *notes = lab.notes;
  scenario.influent_file.reset();
  // A constant feed becomes the scenario's plain influent and drops any table. Otherwise the table
  // is set and the constant influent is left in place. The notes were copied above, before the
  // table is moved out of the result.
  if (lab.constant) {
    scenario.influent = scenarios::constant_lab_influent(lab, scenario.influent);
    scenario.influent_table.reset();
  } else {
    scenario.influent_table =
        std::make_shared<const scenarios::InfluentTable>(std::move(lab.table));
  }
}

}  // namespace adm1::formats

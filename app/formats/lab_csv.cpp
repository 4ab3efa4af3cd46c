#include "app/formats/lab_csv.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>

#include "app/formats/csv_rows.hpp"
#include "app/formats/text_file.hpp"
#include "model/contents.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using scenarios::LabSample;
using text::InputError;
using text::number_text;
using text::shown;

namespace {

enum class Kind { time, flow, cod, vfa, nitrogen, alkalinity, ph, solids, bmp, temperature };

struct ColumnInfo {
  std::string_view name;
  Kind kind;
  std::string_view default_unit;  // what a column without a unit is read in
};

constexpr std::array<ColumnInfo, 19> kColumns{{
    {"time", Kind::time, "d"},
    {"Q_D", Kind::flow, "m3/d"},
    {"COD", Kind::cod, "kg COD/m3"},
    {"COD_filtered", Kind::cod, "kg COD/m3"},
    {"VFA", Kind::vfa, "kg COD/m3"},
    {"S_va", Kind::cod, "kg COD/m3"},
    {"S_bu", Kind::cod, "kg COD/m3"},
    {"S_pro", Kind::cod, "kg COD/m3"},
    {"S_ac", Kind::cod, "kg COD/m3"},
    {"TKN", Kind::nitrogen, "kg N/m3"},
    {"NH4_N", Kind::nitrogen, "kg N/m3"},
    {"alkalinity", Kind::alkalinity, "mmol/L"},
    {"pH", Kind::ph, "-"},
    {"TS", Kind::solids, "kg/m3"},
    {"VS", Kind::solids, "kg/m3"},
    {"lipids", Kind::cod, "kg COD/m3"},
    {"proteins", Kind::cod, "kg COD/m3"},
    {"BMP", Kind::bmp, "m3/kg"},
    {"T_D", Kind::temperature, "degrees Celsius"},
}};

// value in the model's unit = factor * value in the file's + offset.
struct Conversion {
  double factor = 1.0;
  double offset = 0.0;
};

struct UnitEntry {
  std::string_view key;  // as unit_key leaves it
  double factor;
  double offset = 0.0;
};

// kg COD per kg acetic acid: 64 g COD per 60 g CH3COOH.
constexpr double kCodPerAceticAcid = 64.0 / 60.0;
constexpr double kAceticAcidCodPerMole = 0.064;  // kg COD per mole, as kg COD/m3 per mmol/L
// g CaCO3 per equivalent: alkalinity as CaCO3 over 50 is meq/L.
constexpr double kCaCO3PerEquivalent = 50.0;
constexpr double kMilli = 1e-3;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Spellings of one unit compare equal: lower case, no spaces, ³ as 3, litre
// as l, "kmole" as "kmol", the normal-conditions "N" of a gas volume dropped.
std::string unit_key(std::string_view unit) {
  std::string key = lower(trimmed(unit));
  std::erase(key, ' ');
  replace_all(key, "\xc2\xb3", "3");
  replace_all(key, "\xc2\xb0", "deg");
  replace_all(key, "kmole", "kmol");
  replace_all(key, "nitrogen", "n");
  replace_all(key, "aceticacid", "hac");
  replace_all(key, "degreescelsius", "degc");
  return key;
}

std::optional<Conversion> find(std::span<const UnitEntry> table, const std::string& key) {
  for (const UnitEntry& e : table) {
    if (e.key == key) return Conversion{e.factor, e.offset};
  }
  return std::nullopt;
}

constexpr std::array<UnitEntry, 14> kCodUnits{{
    {"kgcod/m3", 1.0},
    {"kg/m3", 1.0},
    {"gcod/l", 1.0},
    {"g/l", 1.0},
    {"kgo2/m3", 1.0},
    {"go2/l", 1.0},
    {"mgcod/l", kMilli},
    {"mg/l", kMilli},
    {"gcod/m3", kMilli},
    {"g/m3", kMilli},
    {"mgo2/l", kMilli},
    {"go2/m3", kMilli},
    {"kgcodm-3", 1.0},
    {"gcod/kg", 1.0},
}};
constexpr std::array<UnitEntry, 7> kAcidUnits{{
    {"ghac/l", kCodPerAceticAcid},
    {"kghac/m3", kCodPerAceticAcid},
    {"mghac/l", kCodPerAceticAcid* kMilli},
    {"ghac/m3", kCodPerAceticAcid* kMilli},
    {"mmol/l", kAceticAcidCodPerMole},
    {"mol/m3", kAceticAcidCodPerMole},
    {"mmolhac/l", kAceticAcidCodPerMole},
}};
constexpr double kPerN = 1.0 / model::kNitrogenMolarMass;
constexpr std::array<UnitEntry, 12> kNitrogenUnits{{
    {"kgn/m3", kPerN},
    {"gn/l", kPerN},
    {"kg/m3", kPerN},
    {"g/l", kPerN},
    {"mgn/l", kPerN* kMilli},
    {"gn/m3", kPerN* kMilli},
    {"mg/l", kPerN* kMilli},
    {"g/m3", kPerN* kMilli},
    {"kmoln/m3", 1.0},
    {"kmol/m3", 1.0},
    {"mmol/l", kMilli},
    {"mmoln/l", kMilli},
}};
constexpr std::array<UnitEntry, 10> kAlkalinityUnits{{
    {"mmol/l", kMilli},
    {"meq/l", kMilli},
    {"mol/m3", kMilli},
    {"eq/m3", kMilli},
    {"kmol/m3", 1.0},
    {"keq/m3", 1.0},
    {"mgcaco3/l", kMilli / kCaCO3PerEquivalent},
    {"gcaco3/m3", kMilli / kCaCO3PerEquivalent},
    {"gcaco3/l", 1.0 / kCaCO3PerEquivalent},
    {"kgcaco3/m3", 1.0 / kCaCO3PerEquivalent},
}};
constexpr std::array<UnitEntry, 4> kSolidsUnits{{
    {"kg/m3", 1.0},
    {"g/l", 1.0},
    {"mg/l", kMilli},
    {"g/m3", kMilli},
}};
constexpr std::array<UnitEntry, 4> kFlowUnits{{
    {"m3/d", 1.0},
    {"l/d", kMilli},
    {"m3/h", 24.0},
    {"m3/day", 1.0},
}};
constexpr std::array<UnitEntry, 4> kTimeUnits{{
    {"d", 1.0},
    {"day", 1.0},
    {"days", 1.0},
    {"h", 1.0 / 24.0},
}};
constexpr std::array<UnitEntry, 5> kTemperatureUnits{{
    {"degc", 1.0},
    {"c", 1.0},
    {"degreesc", 1.0},
    {"k", 1.0, -273.15},
    {"kelvin", 1.0, -273.15},
}};

// A BMP is methane per mass of its basis: m3/kg (or L/g) as it is, L/kg
// (mL/g) by a thousandth. The gas, the basis and the normal-conditions mark
// are dropped from the key: the basis is a setting.
std::optional<Conversion> bmp_unit(std::string key) {
  for (const std::string_view mark : {"ch4", "vs", "cod", "(", ")"}) replace_all(key, mark, "");
  if (key.starts_with("n")) key.erase(0, 1);
  constexpr std::array<UnitEntry, 5> kBmpUnits{{
      {"m3/kg", 1.0},
      {"l/g", 1.0},
      {"l/kg", kMilli},
      {"ml/g", kMilli},
      {"nl/kg", kMilli},
  }};
  return find(kBmpUnits, key);
}

std::optional<Conversion> conversion(Kind kind, std::string_view unit) {
  const std::string key = unit_key(unit);
  switch (kind) {
    case Kind::time:
      return find(kTimeUnits, key);
    case Kind::flow:
      return find(kFlowUnits, key);
    case Kind::cod:
      return find(kCodUnits, key);
    case Kind::vfa: {
      if (auto c = find(kCodUnits, key)) return c;
      return find(kAcidUnits, key);
    }
    case Kind::nitrogen:
      return find(kNitrogenUnits, key);
    case Kind::alkalinity:
      return find(kAlkalinityUnits, key);
    case Kind::ph:
      if (key.empty() || key == "-" || key == "ph") return Conversion{};
      return std::nullopt;
    case Kind::solids:
      return find(kSolidsUnits, key);
    case Kind::bmp:
      return bmp_unit(key);
    case Kind::temperature:
      return find(kTemperatureUnits, key);
  }
  return std::nullopt;
}

std::string_view unit_examples(Kind kind) {
  switch (kind) {
    case Kind::time:
      return "d or h";
    case Kind::flow:
      return "m3/d, m3/h or L/d";
    case Kind::cod:
      return "kg COD/m3, g/L or mg/L";
    case Kind::vfa:
      return "kg COD/m3, mg/L (as COD), mg HAc/L or mmol/L (as acetic acid)";
    case Kind::nitrogen:
      return "kg N/m3, mg N/L or kmol N/m3";
    case Kind::alkalinity:
      return "mmol/L, meq/L, kmol/m3 or mg CaCO3/L";
    case Kind::ph:
      return "- (none)";
    case Kind::solids:
      return "kg/m3, g/L or mg/L";
    case Kind::bmp:
      return "m3/kg or L/kg (per kg VS or COD, by the bmp_basis setting)";
    case Kind::temperature:
      return "degrees Celsius or K";
  }
  return "";
}

// "COD [mg/L]" or "COD (mg/L)": the name and the unit.
std::pair<std::string, std::optional<std::string>> split_header(std::string_view field) {
  const std::string text = trimmed(field);
  for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'(', ')'}}) {
    const std::size_t at = text.find(open);
    if (at != std::string::npos && !text.empty() && text.back() == close) {
      return {trimmed(std::string_view(text).substr(0, at)),
              trimmed(std::string_view(text).substr(at + 1, text.size() - at - 2))};
    }
  }
  return {text, std::nullopt};
}

// Days since the civil epoch of "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or
// "YYYY-MM-DD HH:MM:SS" (a `T` in place of the space too).
std::optional<double> date_days(std::string_view field) {
  const std::string t = trimmed(field);
  if (t.size() != 10 && t.size() != 16 && t.size() != 19) return std::nullopt;
  const auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
  if (!y || !mo || !d || t[4] != '-' || t[7] != '-') return std::nullopt;
  int h = 0, mi = 0, s = 0;
  if (t.size() > 10) {
    const auto hh = digits(11, 2), mm = digits(14, 2);
    if ((t[10] != ' ' && t[10] != 'T') || t[13] != ':' || !hh || !mm) return std::nullopt;
    h = *hh;
    mi = *mm;
    if (t.size() == 19) {
      const auto ss = digits(17, 2);
      if (t[16] != ':' || !ss) return std::nullopt;
      s = *ss;
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year{*y},
                                        std::chrono::month{static_cast<unsigned>(*mo)},
                                        std::chrono::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const auto days = static_cast<double>(std::chrono::sys_days{ymd}.time_since_epoch().count());
  return days + (h + (mi + s / 60.0) / 60.0) / 24.0;
}

// A number as the file writes it; with decimal commas "0,5" is 0.5.
std::optional<double> number_in(std::string_view field, bool decimal_comma) {
  if (!decimal_comma || field.find(',') == std::string_view::npos) return parse_double(field);
  if (field.find('.') != std::string_view::npos) return std::nullopt;
  std::string copy(field);
  std::replace(copy.begin(), copy.end(), ',', '.');
  return parse_double(copy);
}

char detect_delimiter(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
  if (count('\t') > 0 && count('\t') >= count(';') && count('\t') >= count(',')) return '\t';
  if (count(';') > 0 && count(';') >= count(',')) return ';';
  return ',';
}

const ColumnInfo* column_info(std::string_view name) {
  for (const ColumnInfo& c : kColumns) {
    if (c.name == name || (c.kind == Kind::time && lower(name) == "time")) return &c;
  }
  return nullptr;
}

std::string known_columns() {
  std::string out;
  for (const ColumnInfo& c : kColumns) out += (out.empty() ? "" : ", ") + std::string(c.name);
  return out;
}

// One column as read: what it is, how its numbers convert, and its cells as
// text (a file) or numbers (a data frame).
struct Column {
  const ColumnInfo* info;
  std::string header;
  Conversion convert;
};

// Where a fault is: "lab.csv:4: column 3 (TKN)" or "lab DataFrame: row 2,
// column TKN".
using Where = std::function<std::string(std::size_t row, const std::string& header)>;

std::vector<Column> read_columns(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& headers,
    const std::vector<std::optional<std::string>>& units_row,
    const std::function<std::string(const std::string&)>& at, std::vector<std::string>& notes) {
  std::vector<Column> columns;
  for (std::size_t c = 0; c < headers.size(); ++c) {
    const auto& [name, header_unit] = headers[c];
    const ColumnInfo* info = column_info(name);
    if (info == nullptr) {
      throw InputError(at(name) + ": unknown name " + shown(name) + "; a lab file's columns are " +
                       known_columns());
    }
    for (const Column& earlier : columns) {
      if (earlier.info == info) {
        throw InputError(at(name) + ": repeats column " + shown(earlier.header) +
                         "; every column must have its own name");
      }
    }
    std::optional<std::string> unit = header_unit;
    if (c < units_row.size() && units_row[c] && !units_row[c]->empty()) {
      if (unit && unit_key(*unit) != unit_key(*units_row[c])) {
        throw InputError(at(name) + ": the header says " + shown(*unit) + " and the units row " +
                         shown(*units_row[c]));
      }
      unit = units_row[c];
    }
    Column column{info, name, {}};
    if (!unit || unit->empty()) {
      if (info->kind != Kind::ph && info->kind != Kind::time) {
        notes.push_back(std::string(info->name) + " has no unit: read as " +
                        std::string(info->default_unit));
      }
      unit = std::string(info->default_unit);
    }
    const std::optional<Conversion> conv = conversion(info->kind, *unit);
    if (!conv) {
      throw InputError(at(name) + ": the unit " + shown(*unit) + " is not one " +
                       std::string(info->name) + " can be in; use " +
                       std::string(unit_examples(info->kind)));
    }
    column.convert = *conv;
    columns.push_back(column);
  }
  return columns;
}

bool has(const std::vector<Column>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Column& c) { return c.info->name == name; });
}

void check_required(const std::vector<Column>& columns, const std::string& where) {
  for (const std::string_view name : {"Q_D", "COD", "COD_filtered", "NH4_N", "alkalinity", "pH"}) {
    if (!has(columns, name)) {
      throw InputError(where + ": no " + std::string(name) +
                       " column; a lab file needs Q_D, COD, " +
                       "COD_filtered, NH4_N, alkalinity, pH, VFA (or the single acids) and TKN " +
                       "(or proteins)");
    }
  }
  if (!has(columns, "VFA") && !has(columns, "S_va") && !has(columns, "S_bu") &&
      !has(columns, "S_pro") && !has(columns, "S_ac")) {
    throw InputError(where +
                     ": no VFA column and none of the single acids S_va, S_bu, S_pro, S_ac");
  }
  if (!has(columns, "TKN") && !has(columns, "proteins")) {
    throw InputError(where +
                     ": no TKN column and no proteins column; one of them places the "
                     "proteins");
  }
}

// Puts one converted cell into the sample's field of that name.
void assign(LabSample& s, std::string_view name, double v) {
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
  for (const std::string_view required :
       {"Q_D", "COD", "COD_filtered", "NH4_N", "alkalinity", "pH", "time"}) {
    if (name == required) return false;
  }
  return true;
}

// The rows as numbers (nullopt blank), already in the file's units; builds
// the samples with the checks every source shares.
LabTable build(const std::vector<Column>& columns,
               const std::vector<std::vector<std::optional<double>>>& rows,
               const std::vector<std::size_t>& lines, const Where& where, LabTable table) {
  if (rows.empty()) throw InputError(table.source + ": no rows; at least one sample is needed");
  table.timed = has(columns, "time");
  if (!table.timed && rows.size() > 1) {
    throw InputError(table.source + ": " + std::to_string(rows.size()) +
                     " samples and no `time` column; several samples need their times (a " +
                     "single row is a constant feed)");
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    LabSample sample;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Column& column = columns[c];
      const std::optional<double>& cell = rows[r][c];
      if (!cell) {
        if (!may_be_blank(column.info->name)) {
          throw InputError(where(r, column.header) + ": blank, and " +
                           std::string(column.info->name) + " is needed in every sample");
        }
        continue;
      }
      if (!std::isfinite(*cell)) {
        throw InputError(where(r, column.header) + ": " + number_text(*cell) +
                         " is not a finite number");
      }
      assign(sample, column.info->name, column.convert.factor * *cell + column.convert.offset);
    }
    if (!table.samples.empty() && !(sample.time > table.samples.back().time)) {
      throw InputError(where(r, "time") + ": time " + number_text(sample.time) +
                       " d does not follow " + number_text(table.samples.back().time) +
                       " d of the sample before; times must increase");
    }
    table.samples.push_back(sample);
    table.lines.push_back(lines[r]);
  }
  return table;
}

bool all_blank(const CsvRow& row) {
  return std::all_of(row.fields.begin(), row.fields.end(),
                     [](const std::string& f) { return trimmed(f).empty(); });
}

}  // namespace

LabTable parse_lab_csv(std::string_view text, std::string_view display_name) {
  check_text_size(text, display_name, "lab file", kMaxLabBytes);
  const char delimiter = detect_delimiter(text);
  const bool decimal_comma = delimiter != ',';
  std::vector<CsvRow> rows = parse_csv_rows(text, display_name, delimiter);
  std::erase_if(rows, all_blank);
  const std::string name(display_name);
  if (rows.empty()) {
    throw InputError(name + ": the file is empty; a lab file needs a header of analyses (" +
                     known_columns() + ") and at least one row");
  }
  const CsvRow& head = rows.front();
  std::size_t width = head.fields.size();
  while (width > 1 && trimmed(head.fields[width - 1]).empty()) --width;
  std::vector<std::pair<std::string, std::optional<std::string>>> headers;
  for (std::size_t c = 0; c < width; ++c) headers.push_back(split_header(head.fields[c]));
  const auto at_header = [&](const std::string& column) {
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return h.first == column; });
    return name + ":" + std::to_string(head.line) + ": column " +
           std::to_string(it - headers.begin() + 1) + " (" + column + ")";
  };
  // A units row: a second row with no number in it.
  std::vector<std::optional<std::string>> units;
  std::size_t first = 1;
  if (rows.size() > 1) {
    const CsvRow& second = rows[1];
    const bool numbers =
        std::any_of(second.fields.begin(), second.fields.end(), [&](const std::string& f) {
          return number_in(trimmed(f), decimal_comma).has_value() || date_days(f).has_value();
        });
    if (!numbers) {
      for (std::size_t c = 0; c < width; ++c) {
        units.push_back(c < second.fields.size() ? std::optional(trimmed(second.fields[c]))
                                                 : std::nullopt);
      }
      first = 2;
    }
  }
  LabTable table;
  table.source = name;
  const std::vector<Column> columns = read_columns(headers, units, at_header, table.notes);
  check_required(columns, name + ":" + std::to_string(head.line));
  std::vector<std::vector<std::optional<double>>> cells;
  std::vector<std::size_t> lines;
  std::optional<double> first_date;
  for (std::size_t r = first; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    for (std::size_t c = width; c < row.fields.size(); ++c) {
      if (!trimmed(row.fields[c]).empty()) {
        throw InputError(name + ":" + std::to_string(row.line) + ": the row has " +
                         std::to_string(row.fields.size()) + " fields, the header " +
                         std::to_string(width) + ", and the ones beyond are not empty");
      }
    }
    std::vector<std::optional<double>> values;
    for (std::size_t c = 0; c < width; ++c) {
      const std::string field = c < row.fields.size() ? trimmed(row.fields[c]) : std::string();
      if (field.empty()) {
        values.emplace_back();
        continue;
      }
      std::optional<double> value = number_in(field, decimal_comma);
      if (!value && columns[c].info->kind == Kind::time) {
        if (const auto days = date_days(field)) {
          if (!first_date) first_date = *days;
          value = *days - *first_date;
        }
      }
      if (!value) {
        throw InputError(name + ":" + std::to_string(row.line) + ": column " +
                         std::to_string(c + 1) + " (" + columns[c].header + "): " + shown(field) +
                         (columns[c].info->kind == Kind::time ? " is neither a number of days nor "
                                                                "a date (2024-03-01)"
                                                              : " is not a number"));
      }
      values.push_back(value);
    }
    cells.push_back(std::move(values));
    lines.push_back(row.line);
  }
  const Where where = [&](std::size_t r, const std::string& header) {
    const auto it = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
      return c.header == header || c.info->name == header;
    });
    return name + ":" + std::to_string(lines[r]) + ": column " +
           std::to_string(it - columns.begin() + 1) + " (" + header + ")";
  };
  return build(columns, cells, lines, where, std::move(table));
}

LabTable lab_table(const std::vector<LabColumn>& frame, std::string_view source) {
  const std::string name(source);
  std::vector<std::pair<std::string, std::optional<std::string>>> headers;
  for (const LabColumn& c : frame) headers.push_back(split_header(c.name));
  const auto at = [&](const std::string& column) { return name + ": column " + shown(column); };
  LabTable table;
  table.source = name;
  const std::vector<Column> columns = read_columns(headers, {}, at, table.notes);
  check_required(columns, name);
  const std::size_t count = frame.empty() ? 0 : frame.front().values.size();
  for (const LabColumn& c : frame) {
    if (c.values.size() != count) {
      throw InputError(name + ": column " + shown(c.name) + " has " +
                       std::to_string(c.values.size()) + " rows, " + shown(frame.front().name) +
                       " " + std::to_string(count));
    }
  }
  std::vector<std::vector<std::optional<double>>> cells(count);
  std::vector<std::size_t> lines;
  for (std::size_t r = 0; r < count; ++r) {
    for (const LabColumn& c : frame) cells[r].push_back(c.values[r]);
    lines.push_back(r + 1);
  }
  const Where where = [&](std::size_t r, const std::string& header) {
    return name + ": row " + std::to_string(r + 1) + ", column " + shown(header);
  };
  return build(columns, cells, lines, where, std::move(table));
}

LabTable read_lab_csv(const std::filesystem::path& file) {
  return parse_lab_csv(read_text_file(file, "lab file", kMaxLabBytes), file.string());
}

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
  for (const scenarios::LabSubstrate& substrate : substrates) {
    LabTable table = read_lab_csv(substrate.file);
    for (const std::string& note : table.notes) notes.push_back(table.source + ": " + note);
    read.push_back(
        substrate_of(std::move(table), substrate.file.stem().string(), substrate.settings));
  }
  scenarios::LabInfluent lab = scenarios::characterise_substrates(read, parameters);
  lab.notes.insert(lab.notes.begin(), notes.begin(), notes.end());
  return lab;
}

void apply_lab_influent(scenarios::Scenario& scenario, std::vector<std::string>* notes) {
  if (scenario.influent_lab.empty()) return;
  scenarios::LabInfluent lab = read_lab_influent(scenario.influent_lab, scenario.parameters);
  if (notes != nullptr) *notes = lab.notes;
  scenario.influent_file.reset();
  if (lab.constant) {
    scenario.influent = scenarios::constant_lab_influent(lab, scenario.influent);
    scenario.influent_table.reset();
  } else {
    scenario.influent_table =
        std::make_shared<const scenarios::InfluentTable>(std::move(lab.table));
  }
}

}  // namespace adm1::formats

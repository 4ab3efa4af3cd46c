/*
 * Turns exported tables into rows and interprets their cells. The separator is guessed from the
 * header line first, and that choice also settles whether a comma may be a decimal mark. Rows then
 * come either all at once or one by one through a callback, with blank ones dropped both ways. The
 * remaining helpers work on single rows and cells, and share one notion of blank: nothing but
 * spaces and tabs.
 */
#include "app/formats/spreadsheet.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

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
    // A doubled quote inside quoted text flips this twice and so leaves it as it was.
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
  // Ties go to the tab, then to the semicolon: "a;b,c" has one of each and is split at the
  // semicolon. A header with no separator falls through to the comma.
  if (tabs > 0 && tabs >= semicolons && tabs >= commas) return '\t';
  if (semicolons > 0 && semicolons >= commas) return ';';
  return ',';
}

}  // namespace

std::optional<double> Spreadsheet::number(std::string_view field) const {
  if (!decimal_comma || field.find(',') == std::string_view::npos) return parse_double(field);
  // With both marks present one of them must be grouping, and the cell is refused rather than
  // guessed at.
  if (field.find('.') != std::string_view::npos) return std::nullopt;
  std::string copy(field);
  std::replace(copy.begin(), copy.end(), ',', '.');
  return parse_double(copy);
}

Spreadsheet read_spreadsheet(std::string_view text, std::string_view display_name) {
  const char delimiter = detect_delimiter(text);
  Spreadsheet sheet;
  sheet.decimal_comma = delimiter != ',';
  sheet.rows = parse_csv_rows(text, display_name, delimiter);
  std::erase_if(sheet.rows, [](const CsvRow& row) { return blank_from(row); });
  return sheet;
}

void for_each_spreadsheet_row(std::string_view text, std::string_view display_name,
                              const std::function<void(const CsvRow&, const Spreadsheet&)>& each) {
  const char delimiter = detect_delimiter(text);
  Spreadsheet dialect;
  // Its rows stay empty; the callback gets it for number() and decimal_comma.
  dialect.decimal_comma = delimiter != ',';
  for_each_csv_row(text, display_name, delimiter, [&](const CsvRow& row) {
    if (!blank_from(row)) each(row, dialect);
  });
}

std::string trimmed_cell(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A `from` at or past the end of the row gives true, which check_row_width relies on for rows of
// exactly the header's width.
bool blank_from(const CsvRow& row, std::size_t from) {
  for (std::size_t c = from; c < row.fields.size(); ++c) {
    if (!trimmed_cell(row.fields[c]).empty()) return false;
  }
  return true;
}

// Only trailing cells are dropped: "a,,b,," has width 3, the empty second column included.
std::size_t header_width(const CsvRow& header) {
  std::size_t width = header.fields.size();
  while (width > 1 && trimmed_cell(header.fields[width - 1]).empty()) --width;
  return width;
}

std::string column_text(std::size_t column, std::string_view header) {
  return fmt::format("column {} ({})", column + 1, header);
}

void check_row_width(const CsvRow& row, std::size_t width, std::string_view display_name,
                     std::string_view what) {
  const auto fault = [&](std::string_view more) {
    return text::InputError(fmt::format("{}:{}: {} has {} fields, the header {}{}", display_name,
                                        row.line, what, row.fields.size(), width, more));
  };
  // Blank surplus fields pass: under a header of width 2, "1,2,," is accepted and "1,2,,3" is not.
  if (row.fields.size() < width) throw fault("");
  if (!blank_from(row, width)) throw fault(", and the ones beyond are not empty");
}

NamedUnit split_unit(std::string_view header) {
  const std::string cell = trimmed_cell(header);
  for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'(', ')'}}) {
    if (cell.size() < 3 || cell.back() != close) continue;
    // The bracket that the last one closes: "OLR (kg COD/(m3 d))".
    std::size_t at = cell.size() - 1;
    // Walks left from just before the closing bracket, counting nested pairs. In "OLR (kg COD/(m3
    // d))" the inner pair raises depth to 1 and lowers it to 0, so the walk stops at index 4,
    // giving "OLR" and "kg COD/(m3 d)".
    for (std::size_t depth = 0; at-- > 0;) {
      if (cell[at] == close) ++depth;
      if (cell[at] == open && depth-- == 0) break;
    }
    // At 0 there is no name before the bracket; npos is what the final decrement leaves when no
    // opening bracket matches. Either way the cell stays whole.
    if (at == 0 || at == std::string::npos) continue;
    return {trimmed_cell(std::string_view(cell).substr(0, at)),
            trimmed_cell(std::string_view(cell).substr(at + 1, cell.size() - at - 2))};
  }
  return {cell, {}};
}

}  // namespace adm1::formats

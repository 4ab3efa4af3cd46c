// What every table a modeller exports from a spreadsheet shares, for the
// readers of influent, measured-data and lab files: comma, semicolon or tab
// separators (taken from the header line); decimal commas where the
// separator is not a comma; rows of nothing but separators dropped (a
// spreadsheet's blank lines); a UTF-8 byte-order mark; CRLF; empty columns
// after the last name; units in a row under the header or in the names
// themselves ("S_ac [mg/L]").
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/csv_rows.hpp"

namespace adm1::formats {

struct Spreadsheet {
  std::vector<CsvRow> rows;  // every row with a non-empty field; rows[0] is the header
  bool decimal_comma = false;

  // A cell as a number: "0,5" is 0.5 with decimal commas (and "1.234,5", a
  // grouped thousand, no number at all). Spaces around it are allowed.
  [[nodiscard]] std::optional<double> number(std::string_view field) const;
};

// Throws text::InputError "NAME:LINE:COLUMN: CSV syntax error ..." for
// malformed quoting; an empty result for a file of blank lines.
Spreadsheet read_spreadsheet(std::string_view text, std::string_view display_name);

// The same rows (blank ones dropped) handed to `each` one at a time with
// the sheet's dialect, for readers that keep numbers rather than text.
void for_each_spreadsheet_row(std::string_view text, std::string_view display_name,
                              const std::function<void(const CsvRow&, const Spreadsheet&)>& each);

// Spaces and tabs around a cell taken away.
std::string trimmed_cell(std::string_view text);

// ASCII letters in lower case, for names that spreadsheets capitalise.
std::string lowercase(std::string_view text);

// True if the row's fields from `from` on are all blank.
bool blank_from(const CsvRow& row, std::size_t from = 0);

// The header's columns without the empty ones a spreadsheet that once had
// wider rows leaves behind its last name (at least one).
std::size_t header_width(const CsvRow& header);

// "column 3 (X_ch)": users count columns from 1 and look for the name.
std::string column_text(std::size_t column, std::string_view header);

// Throws text::InputError "NAME:LINE: WHAT has N fields, the header M" for a
// row with fewer fields than the header's width or non-blank ones beyond it.
void check_row_width(const CsvRow& row, std::size_t width, std::string_view display_name,
                     std::string_view what);

// A header cell with its unit in brackets at its end: "Biogas [Nm3/d]" is
// the name "Biogas" in "Nm3/d", as is "Biogas (Nm3/d)". Without brackets the
// unit is empty and the name the whole cell.
struct NamedUnit {
  std::string name;
  std::string unit;
};
NamedUnit split_unit(std::string_view header);

}  // namespace adm1::formats

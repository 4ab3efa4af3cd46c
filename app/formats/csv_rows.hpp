// CSV text split into rows of fields (libcsv: quoted fields, embedded commas,
// quotes and newlines, CRLF), each row with the line it starts on, so that
// readers can point at the faulty line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::formats {

struct CsvRow {
  std::size_t line = 0;  // 1-based line of the row's first field
  std::vector<std::string> fields;
};

// Blank lines are skipped; spaces and tabs around unquoted fields dropped
// (only spaces when the delimiter is a tab); a leading UTF-8 byte-order mark
// is ignored.
// Throws InputError "NAME:LINE:COLUMN: CSV syntax error ..." for malformed
// quoting.
std::vector<CsvRow> parse_csv_rows(std::string_view text, std::string_view display_name,
                                   char delimiter = ',');

// The same rows handed to `each` one at a time as they are read, so that a
// reader keeps what it takes from a row (numbers) rather than all the rows'
// text. What `each` throws passes through.
void for_each_csv_row(std::string_view text, std::string_view display_name, char delimiter,
                      const std::function<void(const CsvRow&)>& each);

// The whole of `text` (spaces around it allowed) as a double: decimal or
// scientific notation, an optional sign, "nan" and "inf" included (callers
// decide about those). Empty otherwise, also for a value beyond the range of
// double.
std::optional<double> parse_double(std::string_view text);

}  // namespace adm1::formats

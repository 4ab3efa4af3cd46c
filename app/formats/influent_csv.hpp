// Dynamic influent files (CSV): a header, a `time` column in days and any
// subset of the influent names as further columns, e.g.
//
//   time,Q_D,X_ch,X_pr
//   0,170,5,20
//   1,180,5.5,21
//   1,200,5.5,21
//
// Between rows every column is interpolated linearly; before the first row
// the first row holds, after the last row the last. Two rows at one time are
// a step: the first holds up to that time, the second from it on. Influent
// elements the file does not name come from the scenario's constant
// influent.
//
// What spreadsheets write is read as well: comma, semicolon or tab
// separators (taken from the header line); decimal commas in semicolon and
// tab files; a units row under the header (a second row whose time is not a
// number), each column's numbers converted from its unit to the element's
// (app/formats/units.hpp: `l/s` of Q_D to m3/d, `g/m3` of X_ch to kg COD/m3,
// `h` of time to days); empty columns after the last name; `Time` or `TIME`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/units.hpp"
#include "model/layout.hpp"
#include "scenarios/influent_table.hpp"

namespace adm1::formats {

// The largest influent file read: a decade of minute rows with every
// influent column in full precision fits (5.3 million rows of up to 800
// bytes).
inline constexpr std::size_t kMaxInfluentBytes = std::size_t{4} << 30;

// Throws InputError naming the file, the line, the column and the value for
// a missing or unreadable file, an empty file, a missing `time` column, an
// unknown or duplicate column name, a row of the wrong width, a value that is
// not a finite number, times that fall or repeat more than once, a CSV syntax
// error, a file that is not a regular file or text above kMaxInfluentBytes,
// a unit that is unknown or not the element's kind.
// `units` converts a units row; without one, a file with a units row reads
// the unit database itself.
scenarios::InfluentTable read_influent_csv(const std::filesystem::path& file,
                                           const UnitConverter* units = nullptr);
scenarios::InfluentTable parse_influent_csv(std::string_view text, std::string_view display_name,
                                            const UnitConverter* units = nullptr);

// An influent given as named columns of numbers in memory (a data frame, a
// dictionary of arrays): `time` in days and any of the influent names.
struct InfluentColumn {
  std::string name;
  std::vector<double> values;
};

// The same table as from a file with these columns, with the same checks;
// `source` names the columns in messages ("influent DataFrame"), rows count
// from 1 (they are the table's lines). Throws InputError for a missing `time`
// column, an unknown or repeated name, columns of different lengths, no rows,
// a value that is not finite, times that fall or repeat more than once.
scenarios::InfluentTable influent_table(const std::vector<InfluentColumn>& columns,
                                        std::string_view source);

// The table as an influent file that read_influent_csv reads back to the same
// doubles: a header of `time` and the table's names, a units row, and every
// number in shortest round-trip form.
std::string format_influent_csv(const scenarios::InfluentTable& table);

}  // namespace adm1::formats

// Measured data: a plant's or a lab's series over time, exported from a
// spreadsheet, to compare a run with (fit, plot). For example
//
//   Date;pH;S_ac [mg/L];S_IN [mg N/L];Biogas [Nm3/d]
//   01.03.2024;7,12;180;1120;2450
//   02.03.2024;7,08;;1135;2510
//
// The spreadsheet dialects of app/formats/spreadsheet.hpp. One column is the
// time: `time`, `date`, `datetime`, `timestamp` or `Datum` (any case) or the column
// the caller maps to `time`; its cells are numbers of days (or of hours,
// minutes... by its unit) or dates and date-times (app/formats/dates.hpp),
// day 0 being the caller's start date or else the first row's date. The
// other columns are effluent names (pH, S_ac, q_gas_norm, ...) or plant
// figures (q_biogas_dry_normal, COD_out, ...), by their own name, by their
// name with a unit in brackets ("S_ac [mg/L]"), or by the caller's mapping
// of whole headers to names. Units come from the brackets or from a units
// row under the header (a second row whose time is neither a number nor a
// date) and are converted to the model's (app/formats/units.hpp); a column
// without one is in the model's unit. A blank cell is a missing value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/units.hpp"

namespace adm1::formats {

inline constexpr std::size_t kMaxMeasuredDataBytes = std::size_t{1} << 30;

// A header of the file read as a name: "Biogas [Nm3/d]" = q_biogas_dry_normal,
// "Probenahme" = time, or "Remarks" = "" to leave a column out.
struct ColumnMapping {
  std::string header;  // the whole header cell, as the file has it (spaces around it aside)
  std::string name;    // an effluent name, a plant figure, `time`, or "" to leave it out
  std::string origin;  // where the mapping was given, for messages ("fit.toml:9")
};

struct MeasuredDataOptions {
  std::vector<ColumnMapping> columns;
  // Day 0 for a time column of dates, as a date or date-time in one of the
  // file's forms; `start_date_origin` names where it was given.
  std::optional<std::string> start_date;
  std::string start_date_origin = "start_date";
};

struct MeasuredSeries {
  std::string name;                           // the model's name
  std::string header;                         // the file's header cell
  std::string unit;                           // the model's unit, which `values` are in
  std::string file_unit;                      // the unit the file gave, "" if none
  std::size_t column = 0;                     // 0-based column of the file
  std::vector<std::optional<double>> values;  // one per row; empty where the cell is blank

  // The number of values present.
  [[nodiscard]] std::size_t count() const;
};

struct MeasuredData {
  std::string source;                  // the file as messages name it
  std::vector<double> times;           // d from day 0, one per row, never falling
  std::vector<std::size_t> lines;      // the file's line of each row, for messages
  std::vector<MeasuredSeries> series;  // in file order
  // Day 0 as a date ("2024-03-01" or "2024-03-01 06:00:00") when the times
  // were dates; empty when they were numbers.
  std::optional<std::string> day_zero;

  // The series of a model name; nullptr if the file has none.
  [[nodiscard]] const MeasuredSeries* find(std::string_view name) const;
};

// Throws text::InputError naming the file, the line, the column and the
// text for: a missing or unreadable file, an empty file, a header without a
// time column or with two, an unknown column name (with the nearest known
// name), two columns of one name, a mapping to a name that is unknown or
// whose header the file does not have, a row of the wrong width, a blank or
// unreadable time, numbers and dates mixed in the time column, times that
// fall, a start date that is no date or given for times in days, a value
// that is not a finite number, a unit that is unknown or not the quantity's
// (app/formats/units.hpp), a header unit and a units row that disagree, a
// CSV syntax error, text above kMaxMeasuredDataBytes.
MeasuredData read_measured_data(const std::filesystem::path& file,
                                const MeasuredDataOptions& options, const UnitConverter& units);
MeasuredData parse_measured_data(std::string_view text, std::string_view display_name,
                                 const MeasuredDataOptions& options, const UnitConverter& units);

// Measured series given as named columns of numbers in memory (a data
// frame): `time` in days and effluent names or plant figures, in the
// model's units; NaN is a missing value.
struct MeasuredColumn {
  std::string name;
  std::vector<double> values;
};

// The same data as from a file with these columns, with the same checks;
// `source` names them in messages ("data DataFrame"), rows count from 1.
// Throws text::InputError for a missing `time` column, an unknown (with the
// nearest name) or repeated name, columns of different lengths, no rows, a
// time that is not finite or falls, an infinite value.
MeasuredData measured_table(const std::vector<MeasuredColumn>& columns, std::string_view source);

// The names a measured column may have besides `time`: the effluent's and
// the plant figures', in table order.
std::vector<std::string> measured_names();

}  // namespace adm1::formats

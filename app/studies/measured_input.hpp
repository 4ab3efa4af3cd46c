// The measurements a fit compares its runs with, one series per model name,
// all on one column of times (d, on the run's clock). Read from the fit
// file's [data]: a CSV file with a `time` column in days and one column per
// effluent name or plant figure in the model's unit, headers renamed by
// [data.columns]; a blank cell is a missing value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/studies/fit_study.hpp"

namespace adm1::studies {

struct MeasuredSeries {
  std::string name;                           // the model's name
  std::string header;                         // the file's header cell
  std::string unit;                           // the model's unit, which `values` are in
  std::vector<std::optional<double>> values;  // one per row; empty where the cell is blank
};

struct MeasuredData {
  std::string source;                  // the file as messages name it
  std::vector<double> times;           // d, one per row, never falling
  std::vector<std::size_t> lines;      // the file's line of each row
  std::vector<MeasuredSeries> series;  // in file order

  [[nodiscard]] const MeasuredSeries* find(std::string_view name) const;
};

// Throws text::InputError naming the file, the line, the column and the
// text for a file that cannot be read, a header without a `time` column, an
// unknown column name, a mapping of a header the file does not have, a row
// of the wrong width, a time that is blank, not a number or falls, a value
// that is not a finite number.
[[nodiscard]] MeasuredData read_measured_input(const FitStudy& study);
[[nodiscard]] MeasuredData parse_measured_input(std::string_view text,
                                                std::string_view display_name,
                                                const FitStudy& study);

}  // namespace adm1::studies

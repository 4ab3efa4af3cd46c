// The measurements a fit compares its runs with: the fit file's [data] read
// by the measured-data reader (app/formats/measured_data.hpp: spreadsheet
// dialects, dates, gaps, units converted to the model's), its headers mapped
// by [data.columns] and day 0 set by start_date.
#pragma once

#include <string_view>

#include "app/formats/measured_data.hpp"
#include "app/studies/fit_study.hpp"

namespace adm1::studies {

using formats::MeasuredData;
using formats::MeasuredSeries;

// Throws text::InputError as formats::read_measured_data does, the
// mappings and the start date named by the fit file's line.
[[nodiscard]] MeasuredData read_measured_input(const FitStudy& study);
[[nodiscard]] MeasuredData parse_measured_input(std::string_view text,
                                                std::string_view display_name,
                                                const FitStudy& study);

}  // namespace adm1::studies

/*
 * Turns a fit study's column mappings and start date into the options of the measured-data reader,
 * then reads either a file on disk or text already in memory. Both ways in build the same options,
 * so the same text is read alike.
 */
#include "app/studies/measured_input.hpp"

#include <fmt/format.h>

#include <string>

#include "app/formats/units.hpp"

namespace adm1::studies {
namespace {

formats::MeasuredDataOptions options_of(const FitStudy& study) {
  formats::MeasuredDataOptions options;
  for (const DataColumn& c : study.columns) {
    // An empty name passes through unchanged; leaving that column out is up to the reader.
    options.columns.push_back(formats::ColumnMapping{
        .header = c.header, .name = c.name, .origin = fmt::format("{}:{}", study.source, c.line)});
  }
  // With no start date the option stays empty, though its origin is still filled in.
  options.start_date = study.start_date;
  options.start_date_origin =
      fmt::format("{}:{}: [data] start_date", study.source, study.start_date_line);
  return options;
}

}  // namespace

MeasuredData read_measured_input(const FitStudy& study) {
  const formats::UnitConverter units;
  return formats::read_measured_data(study.data_file, options_of(study), units);
}

MeasuredData parse_measured_input(std::string_view text, std::string_view display_name,
                                  const FitStudy& study) {
  const formats::UnitConverter units;
  return formats::parse_measured_data(text, display_name, options_of(study), units);
}

}  // namespace adm1::studies

#include "app/studies/measured_input.hpp"

#include <cmath>
#include <string>

#include "app/formats/csv_rows.hpp"
#include "app/formats/text_file.hpp"
#include "app/studies/quantities.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::studies {
namespace {

using text::InputError;
using text::shown;

// Plant records of years at a few readings an hour stay well below this.
constexpr std::size_t kMaxMeasuredBytes = std::size_t{1} << 28;

std::string at(std::string_view file, std::size_t line) {
  return std::string(file) + ":" + std::to_string(line) + ": ";
}

}  // namespace

const MeasuredSeries* MeasuredData::find(std::string_view name) const {
  for (const MeasuredSeries& s : series) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

MeasuredData parse_measured_input(std::string_view text, std::string_view display_name,
                                  const FitStudy& study) {
  formats::check_text_size(text, display_name, "data file", kMaxMeasuredBytes);
  const std::vector<formats::CsvRow> rows = formats::parse_csv_rows(text, display_name);
  if (rows.empty()) throw InputError(std::string(display_name) + ": the data file is empty");
  const formats::CsvRow& header = rows.front();
  MeasuredData data;
  data.source = std::string(display_name);
  std::optional<std::size_t> time_column;
  std::vector<std::optional<std::size_t>> series_of(header.fields.size());
  std::vector<bool> mapped(study.columns.size(), false);
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string& cell = header.fields[c];
    std::string name = cell;
    for (std::size_t m = 0; m < study.columns.size(); ++m) {
      if (study.columns[m].header == cell) {
        name = study.columns[m].name;
        mapped[m] = true;
      }
    }
    if (name.empty()) continue;  // left out
    if (name == "time") {
      if (time_column) {
        throw InputError(at(display_name, header.line) + "two time columns, " +
                         shown(header.fields[*time_column]) + " and " + shown(cell));
      }
      time_column = c;
      continue;
    }
    const auto q = quantity_by_name(name, study.base.run.model);
    if (!q) {
      throw InputError(at(display_name, header.line) + "column " + std::to_string(c + 1) + ": " +
                       unknown_quantity_message(shown(cell), name, study.base.run.model) +
                       "; [data.columns] in the fit file can rename it, or leave it out "
                       "with \"\"");
    }
    if (data.find(name) != nullptr) {
      throw InputError(at(display_name, header.line) + "two columns of " + shown(name));
    }
    series_of[c] = data.series.size();
    data.series.push_back(
        MeasuredSeries{.name = name, .header = cell, .unit = q->unit, .values = {}});
  }
  for (std::size_t m = 0; m < study.columns.size(); ++m) {
    if (!mapped[m]) {
      throw InputError(study.source + ":" + std::to_string(study.columns[m].line) +
                       ": [data.columns] " + shown(study.columns[m].header) + ": " +
                       std::string(display_name) + " has no such column");
    }
  }
  if (!time_column) {
    throw InputError(at(display_name, header.line) +
                     "no time column; the first row names the columns, one of them `time` in "
                     "days");
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const formats::CsvRow& row = rows[r];
    if (row.fields.size() != header.fields.size()) {
      throw InputError(at(display_name, row.line) + "the row has " +
                       std::to_string(row.fields.size()) + " fields, the header " +
                       std::to_string(header.fields.size()));
    }
    const std::string& time_text = row.fields[*time_column];
    const std::optional<double> t = formats::parse_double(time_text);
    if (!t || !std::isfinite(*t)) {
      throw InputError(at(display_name, row.line) + "time = " + shown(time_text) +
                       ": not a number of days");
    }
    if (!data.times.empty() && *t < data.times.back()) {
      throw InputError(at(display_name, row.line) + "time = " + text::number_text(*t) +
                       " comes before the row above's " + text::number_text(data.times.back()));
    }
    data.times.push_back(*t);
    data.lines.push_back(row.line);
    for (std::size_t c = 0; c < row.fields.size(); ++c) {
      if (!series_of[c]) continue;
      MeasuredSeries& s = data.series[*series_of[c]];
      const std::string& cell = row.fields[c];
      if (cell.empty()) {
        s.values.emplace_back();
        continue;
      }
      const std::optional<double> v = formats::parse_double(cell);
      if (!v || !std::isfinite(*v)) {
        throw InputError(at(display_name, row.line) + s.header + " = " + shown(cell) +
                         ": not a finite number");
      }
      s.values.emplace_back(*v);
    }
  }
  return data;
}

MeasuredData read_measured_input(const FitStudy& study) {
  const std::string text = formats::read_text_file(study.data_file, "data file", kMaxMeasuredBytes);
  return parse_measured_input(text, study.data_file.string(), study);
}

}  // namespace adm1::studies

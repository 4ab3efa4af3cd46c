/*
 * Finds a column's unit by looking its name up in the model's signal tables, the whole name first
 * and then without its stage prefix; a header row is converted one column at a time.
 */
#include "app/formats/column_units.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "app/formats/text_file.hpp"
#include "model/names.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::shown;

std::optional<std::string_view> column_unit(std::string_view column) {
  namespace m = model;
  if (column == "time") return kTimeUnit;
  constexpr std::string_view kStatePrefix = "state.";
  if (column.starts_with(kStatePrefix)) {
    // A `state.` name is settled here: if the rest is no state, it is not tried again as a stage
    // called state.
    const auto i = m::find_signal(m::state::kSignals, column.substr(kStatePrefix.size()));
    if (i) return m::state::kSignals[*i].unit;
    return std::nullopt;
  }
  if (const auto i = m::find_signal(m::effluent::kSignals, column)) {
    return m::effluent::kSignals[*i].unit;
  }
  if (const auto i = m::find_signal(m::figure::kSignals, column)) {
    return m::figure::kSignals[*i].unit;
  }
  // A flowsheet's columns carry their stage's name, or "plant.", in front.
  const std::size_t dot = column.find('.');
  // Each call cuts one prefix, so `primary.state.` plus a state's name reaches the state table on
  // the second call. A name that starts with a dot has no prefix to cut and stays unknown.
  if (dot != std::string_view::npos && dot > 0) return column_unit(column.substr(dot + 1));
  return std::nullopt;
}

std::vector<std::string> column_units(const std::vector<std::string>& columns) {
  std::vector<std::string> units;
  units.reserve(columns.size());
  for (const std::string& column : columns) {
    const auto unit = column_unit(column);
    if (!unit) {
      throw std::invalid_argument(fmt::format("no unit is known for the column {}", shown(column)));
    }
    units.emplace_back(*unit);
  }
  return units;
}

}  // namespace adm1::formats

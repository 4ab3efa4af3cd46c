/*
 * Walks a JSON report recursively and builds an object of the same nesting that holds unit strings
 * in place of numbers. units_of follows the structure and hands each object's key down as the
 * section, by which unit_of chooses the unit.
 */
#include "app/core/report_units.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/formats/column_units.hpp"

namespace adm1::core {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTimeKeys[] = {"days",  "t",    "t_start",     "t_end",     "time",
                                          "first", "last", "last_sample", "worst_time"};

std::optional<std::string> unit_of(std::string_view section, std::string_view key) {
  if (section == "stats") {
    return std::string(key.ends_with("_seconds") ? "s" : "-");
  }
  if (section == "days_unhealthy") return std::string(formats::kTimeUnit);
  for (const std::string_view time : kTimeKeys) {
    if (key == time) return std::string(formats::kTimeUnit);
  }
  // Under `states` the key S_su is looked up as "state.S_su"; elsewhere the key itself is the
  // column name.
  const std::string column = section == "states" ? fmt::format("state.{}", key) : std::string(key);
  if (const auto unit = formats::column_unit(column)) return std::string(*unit);
  return std::nullopt;
}

// The units of one level of the report; `section` is the key it sits under.
Json units_of(const Json& level, std::string_view section) {
  Json units = Json::object();
  for (const auto& item : level.items()) {
    const Json& value = item.value();
    if (value.is_number()) {
      if (const auto unit = unit_of(section, item.key())) units[item.key()] = *unit;
    } else if (value.is_object() && value.contains("unit") && value["unit"].is_string()) {
      units[item.key()] = value["unit"];  // a {"value", "unit"} pair
    } else if (value.is_object()) {
      Json inner = units_of(value, item.key());
      // An object in which no unit was found is dropped rather than left as an empty {}.
      if (!inner.empty()) units[item.key()] = std::move(inner);
    }
  }
  return units;
}

}  // namespace

Json report_units(const Json& report) { return units_of(report, ""); }

}  // namespace adm1::core

#include "app/core/influent_source.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace adm1::core {

using formats::read_influent_csv;

host::Source constant_influent_source(const InfluentVector& constant) {
  host::Source source;
  source.label = kInfluentSource;
  source.width = model::influent::kCount;
  source.values = [constant](double /*t*/, std::span<double> out) {
    std::copy(constant.begin(), constant.end(), out.begin());
  };
  return source;
}

host::Source table_influent_source(scenarios::InfluentTable table, const InfluentVector& constant) {
  host::Source source;
  source.label = kInfluentSource;
  source.width = model::influent::kCount;
  source.breakpoints = table.times;
  // Shared, so that copies of the source (std::function copies its target)
  // do not copy a year of rows each time.
  const auto shared = std::make_shared<const scenarios::InfluentTable>(std::move(table));
  source.values = [shared, constant](double t, std::span<double> out) {
    if (out.size() < model::influent::kCount) {
      throw std::invalid_argument("influent source: output narrower than the influent vector");
    }
    scenarios::influent_at(*shared, constant, t, out.first<model::influent::kCount>());
  };
  return source;
}

std::optional<scenarios::InfluentTable> dynamic_influent(const scenarios::Scenario& scenario) {
  if (scenario.influent_table) return *scenario.influent_table;
  if (scenario.influent_file) return formats::read_influent_csv(*scenario.influent_file);
  return std::nullopt;
}

host::Source influent_source(const scenarios::Scenario& scenario) {
  std::optional<scenarios::InfluentTable> table = dynamic_influent(scenario);
  if (!table) return constant_influent_source(scenario.influent);
  return table_influent_source(std::move(*table), scenario.influent);
}

}  // namespace adm1::core

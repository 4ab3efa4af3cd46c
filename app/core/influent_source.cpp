/*
 * Wraps a scenario's influent, constant or tabulated, as a source that writes the influent vector
 * for a given time. scenario_influent_source chooses between the two kinds by whether it is given
 * a table, and dynamic_influent supplies that table from memory or from a file. The scale factors
 * are applied in both.
 */
#include "app/core/influent_source.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace adm1::core {

using formats::read_influent_csv;

host::Source constant_influent_source(const InfluentVector& constant, const InfluentVector& scale) {
  InfluentVector scaled = constant;
  // Scaled once here, so that each evaluation is a plain copy.
  for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i] *= scale[i];
  host::Source source;
  source.label = kInfluentSource;
  source.width = model::influent::kCount;
  source.values = [scaled](double /*t*/, std::span<double> out) {
    std::copy(scaled.begin(), scaled.end(), out.begin());
  };
  return source;
}

host::Source table_influent_source(scenarios::InfluentTable table, const InfluentVector& constant,
                                   const InfluentVector& scale) {
  host::Source source;
  source.label = kInfluentSource;
  source.width = model::influent::kCount;
  // Copied before the table is moved into shared storage below.
  source.breakpoints = table.times;
  // Shared, so that copies of the source (std::function copies its target)
  // do not copy a year of rows each time.
  const auto shared = std::make_shared<const scenarios::InfluentTable>(std::move(table));
  // Decided once, so a table with unit factors skips the multiplication at every evaluation.
  const bool scaled = scale != scenarios::unit_scale();
  source.values = [shared, constant, scale, scaled](double t, std::span<double> out) {
    // out.first below requires at least kCount elements, so a narrower output is refused before
    // anything is written.
    if (out.size() < model::influent::kCount) {
      throw std::invalid_argument("influent source: output narrower than the influent vector");
    }
    scenarios::influent_at(*shared, constant, t, out.first<model::influent::kCount>());
    if (!scaled) return;
    // Applied after interpolation, to the filled vector, so elements taken from the constant
    // values are scaled too.
    for (std::size_t i = 0; i < model::influent::kCount; ++i) out[i] *= scale[i];
  };
  return source;
}

host::Source scenario_influent_source(const scenarios::Scenario& s,
                                      std::optional<scenarios::InfluentTable> table) {
  if (!table) return constant_influent_source(s.influent, s.influent_scale);
  return table_influent_source(std::move(*table), s.influent, s.influent_scale);
}

std::optional<scenarios::InfluentTable> dynamic_influent(const scenarios::Scenario& scenario) {
  // A table in memory goes before a file, which is then not read.
  if (scenario.influent_table) return *scenario.influent_table;
  if (scenario.influent_file) return formats::read_influent_csv(*scenario.influent_file);
  return std::nullopt;
}

host::Source influent_source(const scenarios::Scenario& scenario) {
  return scenario_influent_source(scenario, dynamic_influent(scenario));
}

}  // namespace adm1::core

/*
 * Finds where a value was set by searching the recorded lines backwards, so a repeated key yields
 * its last setting.
 */
#include "scenarios/scenario_origins.hpp"

namespace adm1::scenarios {

std::optional<std::size_t> ScenarioOrigins::line_of(std::string_view table,
                                                    std::string_view key) const {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->table == table && it->key == key) return it->line;
  }
  return std::nullopt;
}

}  // namespace adm1::scenarios

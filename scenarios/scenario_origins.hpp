// Where a scenario file set each value, for messages about the merged
// scenario that must point into the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::scenarios {

// Where a file set each value it names, for messages about the merged
// scenario (the physical checks) that must point into the file.
struct ScenarioOrigins {
  struct Line {
    std::string table;
    std::string key;
    std::size_t line = 0;
  };
  std::string file;         // as messages show it
  std::vector<Line> lines;  // in file order; a key set twice appears twice

  // The line that set table.key last, or nothing for a value the file leaves.
  [[nodiscard]] std::optional<std::size_t> line_of(std::string_view table,
                                                   std::string_view key) const;
};

}  // namespace adm1::scenarios

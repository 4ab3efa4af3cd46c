#include "scenarios/influent_table.hpp"

#include <algorithm>
#include <cmath>

namespace adm1::scenarios {

void influent_at(const InfluentTable& table,
                 std::span<const double, model::influent::kCount> constant, double t,
                 std::span<double, model::influent::kCount> out) {
  std::copy(constant.begin(), constant.end(), out.begin());
  const std::vector<double>& times = table.times;
  const std::size_t n = table.columns.size();
  // Hold the first and last rows outside the table's time range.
  // The row is the last one at or before t, so that at a step the second of
  // its two rows holds from the step on; the next row lies after t.
  std::size_t row = 0;
  double weight = 0.0;  // of the next row
  if (t >= times.back()) {
    row = times.size() - 1;
  } else if (t >= times.front()) {
    const auto next = std::upper_bound(times.begin(), times.end(), t);
    row = static_cast<std::size_t>(next - times.begin()) - 1;
    weight = (t - times[row]) / (times[row + 1] - times[row]);
  }
  for (std::size_t c = 0; c < n; ++c) {
    const double here = table.value(row, c);
    out[table.columns[c]] = weight == 0.0 ? here : std::lerp(here, table.value(row + 1, c), weight);
  }
}

}  // namespace adm1::scenarios

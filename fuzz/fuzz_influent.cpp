// Any bytes as an influent file, in any of the dialects it reads: either an
// InputError or a table whose times rise and which interpolates at any time
// without fault.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/formats/influent_csv.hpp"
#include "text/input_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = adm1::formats;
  namespace scenarios = adm1::scenarios;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scenarios::InfluentTable table;
  try {
    // Read once: the unit database is no part of what is fuzzed.
    static const formats::UnitConverter units;
    table = formats::parse_influent_csv(text, "fuzz.csv", &units);
  } catch (const adm1::text::InputError&) {
    return 0;
  }
  if (table.times.empty() || table.values.size() != table.times.size() * table.columns.size()) {
    __builtin_trap();
  }
  // Times rise; a step repeats one time twice, never three times.
  for (std::size_t i = 1; i < table.times.size(); ++i) {
    if (!(table.times[i] >= table.times[i - 1])) __builtin_trap();
    if (i > 1 && table.times[i] == table.times[i - 2]) __builtin_trap();
  }
  if (table.lines.size() != table.times.size()) __builtin_trap();
  std::array<double, adm1::model::influent::kCount> constant{};
  std::array<double, adm1::model::influent::kCount> out{};
  const double first = table.times.front();
  const double last = table.times.back();
  for (const double t : {first - 1.0, first, 0.5 * first + 0.5 * last, last, last + 1.0}) {
    scenarios::influent_at(table, constant, t, out);
  }
  // Outside the rows the ends hold exactly.
  scenarios::influent_at(table, constant, last + 1.0, out);
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (out[table.columns[c]] != table.value(table.times.size() - 1, c)) __builtin_trap();
  }
  return 0;
}

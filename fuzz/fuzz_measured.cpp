// Any bytes as a measured-data file, with a mapping and a start date: either
// an InputError or data whose times never fall, one value or gap per row of
// every series, each value finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/formats/measured_data.hpp"
#include "text/input_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = adm1::formats;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read once: the unit database is no part of what is fuzzed.
  static const formats::UnitConverter units;
  formats::MeasuredDataOptions options;
  options.columns = {{"Biogas [Nm3/d]", "q_biogas_dry_normal", "fuzz"}, {"Remark", "", "fuzz"}};
  formats::MeasuredData measured;
  try {
    measured = formats::parse_measured_data(text, "fuzz.csv", options, units);
  } catch (const adm1::text::InputError&) {
    return 0;
  }
  if (measured.times.empty() || measured.lines.size() != measured.times.size()) __builtin_trap();
  for (std::size_t i = 0; i < measured.times.size(); ++i) {
    if (!std::isfinite(measured.times[i])) __builtin_trap();
    if (i > 0 && measured.times[i] < measured.times[i - 1]) __builtin_trap();
  }
  for (const formats::MeasuredSeries& s : measured.series) {
    if (s.values.size() != measured.times.size()) __builtin_trap();
    for (const auto& v : s.values) {
      if (v && !std::isfinite(*v)) __builtin_trap();
    }
  }
  return 0;
}

// Any bytes as a lab file, characterised: either an InputError or a
// CharacterisationError, or every sample an influent with no negative
// concentration whose balances close to rounding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/formats/lab_csv.hpp"
#include "app/formats/units.hpp"
#include "scenarios/characterisation.hpp"
#include "scenarios/scenario.hpp"
#include "text/input_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = adm1::formats;
  namespace scenarios = adm1::scenarios;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Loaded once: reading the unit database for every input would leave the
  // fuzzer a few inputs a second.
  static const formats::UnitConverter units;
  static const scenarios::ParameterVector parameters = scenarios::default_scenario().parameters;
  formats::LabTable table;
  try {
    table = formats::parse_lab_csv(text, "fuzz.csv", &units);
  } catch (const adm1::text::InputError&) {
    return 0;
  }
  if (table.samples.empty() || table.samples.size() != table.lines.size()) __builtin_trap();
  for (const scenarios::LabSample& sample : table.samples) {
    try {
      const scenarios::Characterised c = scenarios::characterise(sample, {}, parameters);
      for (std::size_t i = 0; i < adm1::model::influent::Q_D; ++i) {
        if (!(c.influent[i] >= 0.0) || !std::isfinite(c.influent[i])) __builtin_trap();
      }
    } catch (const scenarios::CharacterisationError&) {
    }
  }
  return 0;
}

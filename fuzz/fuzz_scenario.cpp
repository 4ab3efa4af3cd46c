// Any bytes as a scenario file: either an InputError or a scenario that
// writes and reads back to the very same values.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/formats/scenario_file.hpp"
#include "text/input_error.hpp"

namespace {

using adm1::scenarios::Scenario;

// Parses the bytes over the default scenario, formats the result, parses that text again and traps
// unless both scenarios agree. Numbers are compared through same_bits, so even a change in the
// last digit counts.
template <std::size_t N>
bool same_bits(const std::array<double, N>& a, const std::array<double, N>& b) {
  for (std::size_t i = 0; i < N; ++i) {
    // Bit patterns let a NaN match an identical NaN, which == would deny, and tell -0.0 from 0.0,
    // which == would not.
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

bool same(const Scenario& a, const Scenario& b) {
  // Packed into an array so that the scalar run settings get the same bitwise comparison.
  const std::array<double, 5> run_a{a.run.days, a.run.every, a.run.rtol, a.run.atol,
                                    a.run.max_step};
  const std::array<double, 5> run_b{b.run.days, b.run.every, b.run.rtol, b.run.atol,
                                    b.run.max_step};
  return same_bits(a.parameters, b.parameters) && same_bits(a.initial_state, b.initial_state) &&
         same_bits(a.acid_base_start, b.acid_base_start) &&
         same_bits(a.hydrogen_start, b.hydrogen_start) && same_bits(a.volumes, b.volumes) &&
         same_bits(a.influent, b.influent) && a.influent_file == b.influent_file &&
         a.run.model == b.run.model && same_bits(run_a, run_b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Scenario base = adm1::scenarios::default_scenario();
  Scenario read;
  try {
    read = adm1::formats::parse_scenario(text, "fuzz.toml", "/fuzz", base);
  } catch (const adm1::text::InputError&) {
    return 0;
  }
  // Outside the try on purpose: an InputError for text the formatter wrote escapes and counts as a
  // failure. Base and directory match the first parse, so only the text differs.
  const Scenario again = adm1::formats::parse_scenario(adm1::formats::format_scenario(read),
                                                       "again.toml", "/fuzz", base);
  if (!same(read, again)) __builtin_trap();
  return 0;
}
